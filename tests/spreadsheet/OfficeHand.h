#pragma once
// What a user does to the office by hand, done from a connection of the test's own.

#include <string>

namespace tvx::test {

// Closes every document the office listening on `pipe` has open, as closing its window
// does: the document's close listeners hear it, the office itself goes on. The number of
// documents closed, or -1 with the reason in `error`.
int closeDocumentsByHand(const std::string& pipe, std::string& error);

}  // namespace tvx::test
