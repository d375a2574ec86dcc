// Reading a Recordset field's whole value as bytes.
#pragma once

#include "kiv/recordset.hpp"
#include "kiv/variant.hpp"

namespace kiv::detail {

// Fills bytes with the whole value of the field on the current row, read
// with GetChunk in pieces of at most 512 units, and returns true. A binary
// value gives its bytes. A text value gives each character as UTF-16, two
// bytes a code unit, low byte first (a character beyond U+FFFF gives a
// surrogate pair), so that bytes packed two to a character come back as
// they were packed. The reading starts where an earlier GetChunk on the
// same row and field stopped.
// False, with bytes empty, for a value without bytes (Null, empty) and for
// any failure (no current row, a field of another type). Never raises.
bool ReadFieldBytes(Field field, Bytes& bytes);

}  // namespace kiv::detail
