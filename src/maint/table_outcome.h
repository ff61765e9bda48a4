// How a register table load ended, told in parts so that each front end can say it in its own
// words and language; the system's or link's reason, where there is one, is kept as it came.
#pragma once

#include <string>

namespace tessaro {

struct TableOutcome {
  enum class End {
    kWhole,       // read to the file's end, or to the line that ends the table (`line`)
    kStopped,     // the operator stopped it
    kNoEntry,     // the first line holds no register entry (`line` 1; 0 for an empty file)
    kLongLine,    // `line` is longer than a table line can be
    kRefused,     // the link refused a write (`reason`); those before it went out
    kReadError,   // reading the file failed part-way (`reason`)
    kUnreadable,  // the file could not be opened (`reason`)
    kNoLink,      // nothing could be sent at all (`reason`: the link's)
    kNoTable,     // the camera's driver has no table to initialise it with
  };
  End end = End::kWhole;
  std::string path;
  int writes = 0;  // register writes that went out, each journalled
  int busAddress = 0;
  long line = 0;
  std::string reason;

  // Ends in which the load did what it was asked (to its end, or to the operator's stop).
  bool Completed() const { return end == End::kWhole || end == End::kStopped; }
};

// The outcome in the interface language: "Done (312 writes)", "0 writes: line 1 is not a
// register entry", "The register table file X could not be read: <reason>".
std::string TableOutcomeText(const TableOutcome& outcome, bool english);

}  // namespace tessaro
