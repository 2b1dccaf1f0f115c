// A whole migration through the engine over a rehearsal: it ends with the keys the same
// migration leaves in a copy of the registry, its journal tells the preview what it tells of
// the copy, and the registry below is as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/utf.h"
#include "safety/registry_journal.h"
#include "safety/rehearsal_registry.h"
#include "session/item_mask.h"
#include "session/migrate_session.h"
#include "tests/safety/write_watch.h"
#include "tests/support/fake_module_services.h"
#include "tests/support/file_world.h"
#include "tests/support/registry_text.h"
#include "tests/support/registry_under_test.h"
#include "tests/support/text_pattern.h"

namespace yx {
namespace {

using test::DumpRegistryText;
using test::LoadRegistryText;

std::string EngineData(const std::string& name) {
    std::ifstream in(std::string(YX_ENGINE_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing test data " << name;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The engine's realistic migration (its registry, installation files and catalogue), run
// over the registry given, with a journal over it as the preview has.
class Migration {
  public:
    explicit Migration(IRegistry& registry)
        : files_(test::CreateFileWorldUnderTest()),
          journal_(registry),
          session_(journal_, files_->Files(), modules_) {
        std::istringstream tree(EngineData("files.txt"));
        for (std::string line; std::getline(tree, line);) {
            const std::size_t equals = line.find(" = \"");
            if (equals != std::string::npos) {
                files_->WriteFile(files_->Root() + u"\\" + Utf8ToUtf16(line.substr(0, equals)),
                                  line.substr(equals + 4, line.size() - equals - 5));
            }
        }
        const std::string catalogue = EngineData("catalogue.xml");
        EXPECT_TRUE(session_.m_xmlCatalogue.LoadFromBytes({catalogue.begin(), catalogue.end()}));
        session_.m_strCurRelease = u"ORVIK 2010 Eng";
    }

    // The registry before the migration, with this migration's own directories in it.
    std::string RegistryText() const {
        return test::ReplaceAll(EngineData("registry.txt"), "%ROOT%", Utf16ToUtf8(files_->Root()));
    }
    void Run() { session_.Run(u"ORVIK 2009 Eng", MIG_ALL); }
    // What a text about this migration says with its directories written as %ROOT%.
    std::string Portable(const std::string& text) const {
        return test::ReplaceAll(text, Utf16ToUtf8(files_->Root()), "%ROOT%");
    }
    const safety::RegistryJournal& Journal() const { return journal_; }

  private:
    std::unique_ptr<test::FileWorld> files_;
    safety::RegistryJournal journal_;
    test::FakeModuleServices modules_;
    CMigrateSession session_;
};

std::string Everything(IRegistry& registry) {
    return DumpRegistryText(registry, CurrentUserHive(), u"Software") +
           DumpRegistryText(registry, LocalMachineHive(), u"Software");
}

std::string StateText(const safety::KeyState& state) {
    std::string text = state.exists ? "exists" : "missing";
    for (const MemoryValue& value : state.values) {
        text += " \"" + Utf16ToUtf8(value.name) + "\" type " + std::to_string(value.type);
        // Strings as text, so that each migration's own directories read as %ROOT% in them.
        if (value.type == reg::kTypeSz || value.type == reg::kTypeExpandSz) {
            std::u16string chars(value.data.size() / 2, u'\0');
            std::memcpy(chars.data(), value.data.data(), chars.size() * 2);
            text += " text " + Utf16ToUtf8(chars) + " size " + std::to_string(value.data.size());
        } else {
            text += " bytes " + std::string(value.data.begin(), value.data.end());
        }
    }
    return text;
}

// What the preview reads of a run: each key changed, in order, with its state before from the
// journal and after from the registry.
std::string PreviewInput(const Migration& migration, IRegistry& registry) {
    std::string text;
    for (const safety::TouchedKey& key : migration.Journal().Touched()) {
        text += safety::KeyName(key.hive, key.path) + "\n  before " + StateText(key.before) +
                "\n  after " + StateText(safety::ReadKeyState(registry, key.hive, key.path)) + "\n";
    }
    return migration.Portable(text);
}

TEST(RehearsalMigrationTest, EndsAsOverACopyAndLeavesTheRegistryBelowAsItWas) {
    auto below = test::CreateRegistryUnderTest();
    test::WriteWatch watch(*below);
    safety::RehearsalRegistry rehearsal(watch);
    Migration rehearsed(rehearsal);
    LoadRegistryText(*below, rehearsed.RegistryText());
    const std::string before = Everything(*below);

    auto copy = test::CreateRegistryUnderTest();
    Migration real(*copy);
    LoadRegistryText(*copy, real.RegistryText());

    real.Run();
    rehearsed.Run();

    const std::string after = real.Portable(Everything(*copy));
    ASSERT_NE(after, rehearsed.Portable(before)) << "the migration changes keys";
    EXPECT_EQ(rehearsed.Portable(Everything(rehearsal)), after);
    EXPECT_FALSE(rehearsed.Journal().LostTrack());
    EXPECT_EQ(PreviewInput(rehearsed, rehearsal), PreviewInput(real, *copy));
    EXPECT_EQ(rehearsal.OpenHandleCount(), 0u);

    EXPECT_EQ(watch.Writes(), 0u);
    EXPECT_EQ(Everything(*below), before);
}

}  // namespace
}  // namespace yx
