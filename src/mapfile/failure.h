#pragma once

namespace zentril {

// Why a run stopped before the end of the map, or could not start.
enum class Failure {
  kNone,
  kNotFound,      // the map cannot be opened, or is not a regular file
  kCannotCreate,  // the result cannot be created, or must not be
  kLineTooLong,
  kCannotRead,
  kCannotWrite,
  kOutOfMemory,
};

}  // namespace zentril
