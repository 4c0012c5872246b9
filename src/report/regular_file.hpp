// Reading an input file whole, safely.
//
// The contents of a regular file of at most maxBytes, or why they cannot be
// had. A FIFO, a device or a socket is refused before anything is read from
// it (it could block for ever, or never end), a file larger than the limit
// is refused before it is read, and a read error is an error, not an empty
// file. `what` names the kind of file in messages ("an economy file").
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace optimal_tax {

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           const std::string& what, std::string& text);

}  // namespace optimal_tax
