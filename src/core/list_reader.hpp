// Free-form input: the read step over records, with blanks, separators, null values, the slash,
// quoted text, truth values and repeat counts.
#pragma once

#include <span>

#include "core/records.hpp"

namespace pycnova::detail {

// One read step: makes the next record current, then gives each target in turn the next item.
// A number is stored in the target, a null value leaves it as it is, a slash ends the step at once.
// After the last target the rest of the record is left unread. A step without targets reads one
// record and passes it over unexamined. Returns READ_DONE or the ReadError that stopped it, its place
// in records.fault.
[[nodiscard]] int read_step(Records& records, std::span<double* const> targets);

}  // namespace pycnova::detail
