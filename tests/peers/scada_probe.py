#!/usr/bin/python3
"""An independent Modbus TCP client for the SCADA server's tests (pymodbus, and raw sockets
for frames no client library would send).

    scada_probe.py PORT OPERATIONS_JSON

OPERATIONS_JSON is a list of operations, each a list; one JSON result per operation is
printed, one a line:
    ["ir", address, count, unit]            input registers  -> {"registers": [...]}
    ["float", address, count, word_order]   floats from input registers ("big"/"little")
                                            -> {"floats": [...]} (NaN as null)
    ["di", address, count, unit]            discrete inputs  -> {"bits": [0/1, ...]}
    ["coil", address, value, unit]          write one coil   -> {"ok": true}
    ["coils", address, [values], unit]      write coils      -> {"ok": true}
    ["hr", address, count, unit]            holding registers (not in the map)
    ["raw", hex]                            a new socket sends the bytes and reads what
                                            comes back within 2 s -> {"reply": hex,
                                            "closed": bool}
An error gives {"exception": code} for a Modbus exception, else {"error": text}.
"""
import json
import math
import socket
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.constants import Endian
from pymodbus.payload import BinaryPayloadDecoder


def result_of(response, ok):
    if response.isError():
        code = getattr(response, "exception_code", None)
        if code is not None:
            return {"exception": code}
        return {"error": str(response)}
    return ok(response)


def raw(port, data):
    s = socket.create_connection(("127.0.0.1", port), timeout=1)
    reply = b""
    closed = False
    try:
        s.sendall(data)
        while True:
            chunk = s.recv(4096)
            if not chunk:
                closed = True
                break
            reply += chunk
    except socket.timeout:
        pass
    except ConnectionResetError:
        closed = True
    finally:
        s.close()
    return {"reply": reply.hex(), "closed": closed}


def main():
    port = int(sys.argv[1])
    operations = json.loads(sys.argv[2])
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=2, retries=0)
    for op in operations:
        kind = op[0]
        try:
            if kind == "raw":
                out = raw(port, bytes.fromhex(op[1]))
            elif kind == "ir":
                out = result_of(client.read_input_registers(op[1], op[2], slave=op[3]),
                                lambda r: {"registers": list(r.registers)})
            elif kind == "hr":
                out = result_of(client.read_holding_registers(op[1], op[2], slave=op[3]),
                                lambda r: {"registers": list(r.registers)})
            elif kind == "float":
                order = Endian.Big if op[3] == "big" else Endian.Little

                def floats(r):
                    d = BinaryPayloadDecoder.fromRegisters(r.registers, byteorder=Endian.Big,
                                                           wordorder=order)
                    values = [d.decode_32bit_float() for _ in range(op[2] // 2)]
                    return {"floats": [None if math.isnan(v) else v for v in values]}

                out = result_of(client.read_input_registers(op[1], op[2], slave=1), floats)
            elif kind == "di":
                out = result_of(client.read_discrete_inputs(op[1], op[2], slave=op[3]),
                                lambda r: {"bits": [int(b) for b in r.bits[:op[2]]]})
            elif kind == "coil":
                out = result_of(client.write_coil(op[1], bool(op[2]), slave=op[3]),
                                lambda r: {"ok": True})
            elif kind == "coils":
                out = result_of(client.write_coils(op[1], [bool(v) for v in op[2]], slave=op[3]),
                                lambda r: {"ok": True})
            else:
                out = {"error": "unknown operation " + kind}
        except Exception as e:  # a closed connection, a time-out
            out = {"error": type(e).__name__ + ": " + str(e)}
        print(json.dumps(out), flush=True)
    client.close()


if __name__ == "__main__":
    main()
