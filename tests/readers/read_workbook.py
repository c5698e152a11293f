#!/usr/bin/python3
"""Prints the cells of a workbook's first sheet as JSON, read by an independent reader:
openpyxl for .xlsx, xlrd for .xls: {"cells": [...], "widths": {...}}. Each cell: row and
column (from 1), its type ("number", "date", "time" or "text"), its value as text, and its
number format. "widths": the width the file stores for a column (by its number from 1), in
characters of the default font, for the columns that have one; "default_width": the width of
the others (null when the file does not say)."""
import datetime
import json
import sys


def xlsx_widths(path):
    import openpyxl
    sheet = openpyxl.load_workbook(path).worksheets[0]
    widths = {}
    default = sheet.sheet_format.defaultColWidth
    if default is not None:
        widths[0] = float(default)
    for dim in sheet.column_dimensions.values():
        if dim.width and dim.min and dim.max:
            for column in range(dim.min, dim.max + 1):
                widths[column] = float(dim.width)
    return widths


def xls_widths(path):
    import xlrd
    sheet = xlrd.open_workbook(path, formatting_info=True).sheet_by_index(0)
    widths = {column + 1: info.width / 256.0 for column, info in sheet.colinfo_map.items()}
    if sheet.defcolwidth is not None:
        widths[0] = float(sheet.defcolwidth)
    return widths


def xlsx(path):
    import openpyxl
    sheet = openpyxl.load_workbook(path).worksheets[0]
    for row in sheet.iter_rows():
        for c in row:
            if c.value is None:
                continue
            v = c.value
            if isinstance(v, datetime.datetime):
                kind, text = "date", v.strftime("%d/%m/%Y")
            elif isinstance(v, datetime.time):
                kind, text = "time", v.strftime("%H:%M:%S")
            elif isinstance(v, (int, float)):
                kind, text = "number", repr(float(v))
            else:
                kind, text = "text", str(v)
            yield c.row, c.column, kind, text, c.number_format


def xls(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    for r in range(sheet.nrows):
        for col in range(sheet.ncols):
            c = sheet.cell(r, col)
            fmt = book.format_map[book.xf_list[c.xf_index].format_key].format_str
            if c.ctype == xlrd.XL_CELL_EMPTY or c.ctype == xlrd.XL_CELL_BLANK:
                continue
            if c.ctype == xlrd.XL_CELL_DATE:
                y, m, d, hh, mm, ss = xlrd.xldate_as_tuple(c.value, book.datemode)
                if y == 0:
                    kind, text = "time", "%02d:%02d:%02d" % (hh, mm, ss)
                else:
                    kind, text = "date", "%02d/%02d/%04d" % (d, m, y)
            elif c.ctype == xlrd.XL_CELL_NUMBER:
                kind, text = "number", repr(float(c.value))
            else:
                kind, text = "text", str(c.value)
            yield r + 1, col + 1, kind, text, fmt


def main():
    path = sys.argv[1]
    is_xlsx = path.lower().endswith(".xlsx")
    reader = xlsx if is_xlsx else xls
    cells = [{"row": r, "column": c, "type": k, "value": v, "format": f}
             for r, c, k, v, f in reader(path)]
    widths = (xlsx_widths if is_xlsx else xls_widths)(path)
    default = widths.pop(0, None)
    sys.stdout.write(json.dumps({"cells": cells, "default_width": default,
                                 "widths": {str(c): w for c, w in widths.items()}}))


if __name__ == "__main__":
    main()
