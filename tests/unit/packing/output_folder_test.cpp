/*
 * Tests how DecideOutputFolder turns facts about an output folder and the --overwrite flag into a
 * plan: Write, Replace or Refuse. Each refusal comes with a message, and a new or empty folder is
 * written either way. An earlier packing is replaced only with --overwrite, and never when it is a
 * drive root or holds the sources.
 */
#include "packing/output_folder.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using Plan = OutputFolderPlan;

// --overwrite replaces an earlier packing and nothing else.
TEST(OutputFolderTest, AnEarlierPackingIsReplacedOnlyWhenAsked) {
  // The facts are given positionally, and missing leaves every field false.
  OutputFolderFacts missing{}, empty{true, true, true}, packed{true, true, false, true},
      other{true, true, false, false}, file{true, false, false};
  // Each copy differs from packed by one flag, so that flag alone turns Replace into Refuse.
  OutputFolderFacts packedRoot = packed, packedWithSources = packed;
  packedRoot.isRoot = true;
  packedWithSources.holdsSources = true;
  const struct Case {
    std::string name;
    OutputFolderFacts facts;
    bool overwrite;
    Plan plan;
    std::string message;
  } cases[] = {
      {"new folder", missing, false, Plan::Write, ""},
      {"empty folder", empty, false, Plan::Write, ""},
      {"empty folder, --overwrite", empty, true, Plan::Write, ""},
      {"earlier packing", packed, false, Plan::Refuse,
       "the output folder out\\hello holds an earlier packing: delete that folder, or pass --overwrite"},
      {"earlier packing, --overwrite", packed, true, Plan::Replace, ""},
      {"other folder", other, false, Plan::Refuse,
       "is not empty and holds no packed Setup.exe, so it is left as it is: "
       "name a new or empty folder."},
      {"other folder, --overwrite", other, true, Plan::Refuse,
       "left as it is (--overwrite replaces only an earlier packing)"},
      {"a file", file, true, Plan::Refuse, "out\\hello is a file, not a folder"},
      {"a drive root, --overwrite", packedRoot, true, Plan::Refuse, "is the root of a drive"},
      {"holds the payload, --overwrite", packedWithSources, true, Plan::Refuse,
       "holds the payload folder or the definition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputFolderDecision decision = DecideOutputFolder(c.facts, c.overwrite, u"out\\hello");
    EXPECT_EQ(decision.plan, c.plan);
    // An empty expected message means the decision carries none. Otherwise the expected words need
    // only appear within the message.
    if (c.message.empty())
      EXPECT_TRUE(decision.message.empty());
    else
      EXPECT_NE(ToUtf8(decision.message).find(c.message), std::string::npos) << ToUtf8(decision.message);
  }
}

}  // namespace
}  // namespace qel
