// Names a bundle's entries may have: relative Windows paths, below where they are put.
#include "bundle/entry_name.h"

#include <gtest/gtest.h>

namespace yx::bundle {
namespace {

// Runs a table of entry names through EntryNameProblem, which gives nothing for a fit name and a
// description for a bad one. Each refusal has to mention its own reason, so a name turned down on
// other grounds fails the test.
TEST(EntryNameTest, TakesRelativeWindowsNamesOnly) {
    struct Case {
        const char* name;
        const char* problem;  // nullptr: fit
    };
    // Several cases sit at an edge: COM0 is fit while COM with a superscript one (c2 b9) is a
    // device, and a device name counts in either case, with an extension or with a blank before
    // the dot.
    const Case cases[] = {
        {"files/Patterns/bricks.pat", nullptr},
        {"files/Fonts/Asian/\xe5\xad\x97.ttf", nullptr},
        {"files/console/a", nullptr},  // a device's name only as the whole base name
        {"files/COM0", nullptr},
        {"files/...a", nullptr},
        {"", "empty name"},
        {"/etc/passwd", "absolute"},
        {"\\windows\\x", "absolute"},
        {"C:/autoexec.bat", "drive"},
        {"files/C:x", "':'"},
        {"files/../../.bashrc", "\"..\""},
        {"files/./a", "\".\""},
        {"files//a", "empty part"},
        {"files/a\\..\\b", "'\\'"},
        {"files/CON", "device name"},
        {"files/nul.txt", "device name"},
        {"files/Lpt1.pat", "device name"},
        {"files/COM\xc2\xb9", "device name"},
        {"files/aux .x", "device name"},
        {"files/a?b", "'?'"},
        {"files/a*b", "'*'"},
        {"files/a<b", "'<'"},
        {"files/a|b", "'|'"},
        {"files/a\"b", "'\"'"},
        {"files/a\tb", "control character"},
        {"files/trailing.", "dot or a blank"},
        {"files/trailing ", "dot or a blank"},
        {"files/\xff\xfe", "not UTF-8"},
        {"files/\xed\xa0\x80", "not UTF-8"},  // a surrogate
    };
    for (const Case& each : cases) {
        const auto problem = EntryNameProblem(each.name);
        if (each.problem == nullptr) {
            EXPECT_FALSE(problem.has_value()) << each.name << ": " << problem.value_or("");
        } else {
            // ASSERT, because the next line dereferences the result.
            ASSERT_TRUE(problem.has_value()) << each.name;
            // A fragment is enough, so the rest of the wording may change freely.
            EXPECT_NE(problem->find(each.problem), std::string::npos)
                << each.name << ": " << *problem;
        }
    }
}

}  // namespace
}  // namespace yx::bundle
