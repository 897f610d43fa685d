// The one read of a line against the line rules stated one byte at a time:
// the quick path for the usual line and the general scan must agree with
// them on any bytes, with every line-end marking.
#include "mapfile/line_scan.h"

#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "mapfile/platform.h"
#include "reader_test_support.h"
#include "test_support.h"

namespace zentril {
namespace {

using testing::MarkingInUse;
using testing::NameOf;
using testing::Read;
using testing::ReferenceRead;
using testing::TempDir;
using testing::WriteFile;

TEST(LineScan, AgreesWithTheByteRulesOnRandomBytes) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\x1A', '\0', '\x80', ' '};
  TempDir dir;
  for (int round = 0; round < 3000; ++round) {
    // Mostly plain characters, in lines around the 199-character limit.
    const int plain_span = std::uniform_int_distribution<>(0, 260)(random);
    std::string bytes;
    while (bytes.size() < 1200) {
      const int pick =
          std::uniform_int_distribution<>(0, plain_span + 8)(random);
      bytes += pick < plain_span ? 'x' : alphabet[pick % 8];
    }
    // A new file each time: cutting one that has bytes can wait for the disk.
    const std::filesystem::path name = dir / std::to_string(round);
    WriteFile(name, bytes);
    Failure failure;
    std::optional<MappedFile> map = MappedFile::Open(name.c_str(), failure);
    ASSERT_TRUE(map);
    for (const LineEndMarking marking : AvailableLineEndMarkings()) {
      const MarkingInUse in_use(marking);
      LineEndFinder finder(map->Bytes());  // sequential, as a line reader's
      std::uint64_t position = 0;
      for (int reads = 0; reads < 40; ++reads) {
        bool expect_ok = false;
        const Read expected = ReferenceRead(bytes, position, expect_ok);
        LineBuffer line;
        const std::uint64_t from = position;
        ASSERT_EQ(ReadLineAt(*map, finder, position, line), Failure::kNone);
        ASSERT_EQ(!line.Ended(), expect_ok) << NameOf(marking) << " " << round;
        if (!expect_ok) break;
        const Read got{std::string(line.Text()), line.consumed,
                       static_cast<LinePosition>(position)};
        ASSERT_EQ(got, expected)
            << NameOf(marking) << " round " << round << " at " << from;
        // Zero-copy exactly where the read took a whole line of fewer than
        // 63 characters that the map holds as its text, then CR LF.
        const std::string as_written = got.text + "\r\n";
        const bool whole_line =
            got.consumed == static_cast<int>(got.text.size()) + 1;
        ASSERT_EQ(line.zero_copy_from != nullptr,
                  whole_line && got.text.size() < 63 &&
                      bytes.compare(from, as_written.size(), as_written) == 0)
            << NameOf(marking) << " round " << round << " at " << from;
      }
    }
  }
}

}  // namespace
}  // namespace zentril
