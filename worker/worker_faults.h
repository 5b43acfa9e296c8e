#pragma once

// The test build's misbehaviour of the worker (worker/faults_test.cpp); the
// real worker is built with worker/faults_none.cpp, where each does nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace avf::worker::faults {

// Before the library is loaded.
void AtStart();
// With the path of a request, before its open.
void BeforeOpen(const std::u16string& path, platform::Channel& channel);
// With the reply made for `path`: true when it sent something else instead.
bool InsteadOfReply(const std::u16string& path, platform::Channel& channel,
                    const std::vector<std::uint8_t>& reply);

}  // namespace avf::worker::faults
