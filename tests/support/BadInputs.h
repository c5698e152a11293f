#pragma once
// Things that can stand where the program expects one of its files: a FIFO nobody writes
// to, a folder, a link to /dev/zero (endless), a listening socket. A reader that opens them
// as files blocks for ever or reads without end.

#include <array>
#include <string>

namespace tvx::test {

enum class BadInput { Fifo, Folder, DevZeroLink, Socket };

inline constexpr std::array<BadInput, 4> kBadInputs{BadInput::Fifo, BadInput::Folder,
                                                     BadInput::DevZeroLink, BadInput::Socket};

// "a FIFO", "a directory", "a device", "a socket": what the program is to call it.
[[nodiscard]] const char* badInputKind(BadInput input);
[[nodiscard]] const char* badInputName(BadInput input);

// Replaces whatever is at `path` with `input`. The socket stays bound until the process
// ends (nothing accepts on it).
void placeBadInput(const std::string& path, BadInput input);

}  // namespace tvx::test
