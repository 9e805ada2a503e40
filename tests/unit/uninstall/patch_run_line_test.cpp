#include "uninstall/patch_run_line.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

// Only the RUNPROGRAMS lines that run this patch's uninstall go; a section
// that held nothing else goes with its empty line, as the patch added it.
TEST(PatchRunLine, OnlyThisPatchsLinesLeave) {
  const ustring file = u"C:\\Apps\\Box\\QELun1.dat";
  const ustring quoted = u"\"C:\\Apps\\Box\\Uninstall-Box.exe\" \"C:\\Apps\\Box\\QELun1.dat\" /AUTO";
  const ustring end = u"*****END OF UNINSTALL DEFINITION FILE FOR Box 1.0*****";
  struct Case {
    std::vector<ustring> lines, expected;
    int removed;
  } cases[] = {
      {{u"<REGISTRY>", u"</REGISTRY>", u"<RUNPROGRAMS>", quoted, u"</RUNPROGRAMS>", u"", end},
       {u"<REGISTRY>", u"</REGISTRY>", end}, 1},
      {{u"<RUNPROGRAMS>", u"C:\\Apps\\Box\\Uninstall-Box.exe C:\\Apps\\Box\\QELun1.dat /AUTO", u"cleanup.exe",
        u"</RUNPROGRAMS>", end},
       {u"<RUNPROGRAMS>", u"cleanup.exe", u"</RUNPROGRAMS>", end}, 1},
      // Another patch's file, and the name outside the section, stay.
      {{u"<UNINSTALLFILES>", u"C:\\Apps\\Box\\QELun1.dat", u"</UNINSTALLFILES>", u"<RUNPROGRAMS>",
        u"\"C:\\Apps\\Box\\Uninstall-Box.exe\" \"C:\\Apps\\Box\\QELun12.dat\" /AUTO", u"</RUNPROGRAMS>", end},
       {u"<UNINSTALLFILES>", u"C:\\Apps\\Box\\QELun1.dat", u"</UNINSTALLFILES>", u"<RUNPROGRAMS>",
        u"\"C:\\Apps\\Box\\Uninstall-Box.exe\" \"C:\\Apps\\Box\\QELun12.dat\" /AUTO", u"</RUNPROGRAMS>", end},
       0},
  };
  for (const Case& c : cases) {
    int removed = -1;
    EXPECT_EQ(WithoutPatchRunLines(c.lines, file, removed), c.expected);
    EXPECT_EQ(removed, c.removed);
  }
}

}  // namespace
}  // namespace qel
