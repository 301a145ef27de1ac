// The look behind documentStates (<pelgrin/document_state.h>), for the client library's own
// readers that need more than the state: whether the file is a regular one, and a deadline that
// several looks of one read share. The rules are documentStates'.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include <pelgrin/document_state.h>

namespace pelgrin::client {

struct DocumentLook {
  DocumentState state = DocumentState::present;
  bool regularFile = false;  // present, and a regular file where its links lead
};

// The state of each command, in order, its helpers waited for until `deadline`; a helper is
// stuck once it has looked for longer than `bound`.
std::vector<DocumentLook> lookAtDocuments(std::span<const std::string> commands,
                                          std::chrono::steady_clock::time_point deadline,
                                          std::chrono::milliseconds bound = stateBound);

}  // namespace pelgrin::client
