// Catalogues far larger or deeper than any shipped one: loading ends, memory grows with the
// file alone, the walk stops where registry keys stop nesting, and the automatic offer
// stays silent about a catalogue it cannot use.
#include <pthread.h>
#include <sys/resource.h>

#include <functional>

#include "platform/headless/headless_message_box.h"
#include "session/startup_decision.h"
#include "tests/hardening/hardening_fixture.h"
#include "tests/support/fake_file_system.h"

namespace yx::test {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Runs `body` on a thread with a stack of `bytes`, so that a test shows the stack a load or
// walk needs does not grow with the input.
void RunOnStack(std::size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

std::string Nested(int levels, std::string_view open, std::string_view close) {
    std::string text;
    text.reserve(levels * (open.size() + close.size()));
    for (int i = 0; i < levels; ++i) {
        text += open;
    }
    for (int i = 0; i < levels; ++i) {
        text += close;
    }
    return text;
}

using CatalogueExtremesTest = HardeningTest;

// 100,000 Key elements inside each other over a registry chain 600 deep: parsed without
// recursion, and walked only as deep as keys nest, on a stack of 2 MB.
TEST_F(CatalogueExtremesTest, ACatalogueNestedAHundredThousandLevelsIsWalkedOnASmallStack) {
    RegKey deep = SourceKey(u"D");
    MakeChain(deep, 600, u"D");
    backend_->CloseKey(deep);
    const std::string xml = "<Migrate><CurVersion Version=\"ORVIK 2010\"/><Root name=\"Aliases\">" +
                            Nested(100000, "<Key Src=\"D\" Dest=\"D\">", "</Key>") +
                            "</Root></Migrate>";
    RunOnStack(2u << 20, [&] {
        CMigrateSession session(registry_, files_->Files(), modules_);
        session.m_strSrcRelease = kSourceRelease;
        session.m_strCurRelease = kRunningRelease;
        ASSERT_TRUE(session.m_xmlCatalogue.LoadFromBytes(Bytes(xml)));
        session.MigrateRegistry();
    });
    EXPECT_EQ(Depth(std::u16string(kMigrateProfile) + u"\\D"), 511);
}

// Elements of other names nest as deep as they like and change nothing.
TEST_F(CatalogueExtremesTest, DeeplyNestedUnknownElementsAreIgnored) {
    const std::string xml = "<Migrate><CurVersion Version=\"ORVIK 2010\"/>" +
                            Nested(100000, "<x>", "</x>") + "</Migrate>";
    RunOnStack(1u << 20, [&] {
        CMigrateSession session(registry_, files_->Files(), modules_);
        EXPECT_TRUE(session.m_xmlCatalogue.LoadFromBytes(Bytes(xml)));
        session.m_strSrcRelease = kSourceRelease;
        session.m_strCurRelease = kRunningRelease;
        session.MigrateRegistry();
    });
    EXPECT_EQ(MigratedProfile(), "");
}

long PeakResidentKilobytes() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A catalogue of 100 MB, most of it one comment and 200,000 Root elements of no known name:
// it loads, the walk passes over every Root, and what is held stays a small multiple of the
// file.
TEST_F(CatalogueExtremesTest, AHundredMegabyteCatalogueLoadsAndWalksInBoundedMemory) {
    std::string xml = "<Migrate><CurVersion Version=\"ORVIK 2010\"/><!--";
    xml.append(95u << 20, 'c');
    xml += "-->";
    for (int i = 0; i < 200000; ++i) {
        xml += "<Root name=\"Unknown\"><Key Src=\"A\" Dest=\"B\"/></Root>";
    }
    xml += "<Root name=\"Aliases\"><Key Src=\"Aliases\" Dest=\"Aliases\"/></Root></Migrate>";
    ASSERT_GT(xml.size(), 100u << 20);
    LoadSourceProfile("[Aliases]\n\"C\" = REG_SZ \"CIRCLE\"\n");
    FakeFileSystem files;
    files.AddFile(u"C:\\Prog\\App\\Migrate.xml", Bytes(xml));
    const long before = PeakResidentKilobytes();
    {
        CMigrateSession session(registry_, files, modules_);
        ASSERT_TRUE(session.LoadCatalogue(u"C:\\Prog\\App\\Migrate.xml"));
        session.m_strSrcRelease = kSourceRelease;
        session.m_strCurRelease = kRunningRelease;
        session.MigrateRegistry();
    }
    const long grown = PeakResidentKilobytes() - before;
    EXPECT_EQ(MigratedProfile(), "[Aliases]\n\"C\" = REG_SZ \"CIRCLE\"\n");
    EXPECT_LT(grown, 5 * static_cast<long>(xml.size() / 1024)) << "kilobytes";
}

// Whatever the catalogue holds, the host's own offer shows nothing, and nothing is written.
TEST_F(CatalogueExtremesTest, TheAutomaticOfferStaysSilentAboutAnyCatalogue) {
    const std::vector<std::string> catalogues = {
        "",
        std::string(1, '\0'),
        "<Migrate>",
        "<Migrate><CurVersion Version=\"ORVIK 2010\"/></Migrate><Migrate/>",
        "\xff\xfe<\x00M\x00",
        "<?xml version=\"1.0\" encoding=\"x-unknown\"?><Migrate/>",
        "<Migrate><CurVersion Version=\"ORVIK 2010 " + std::string(100000, 'x') + "\"/></Migrate>",
        "<Migrate>" + Nested(100000, "<CurVersion Version=\"ORVIK 2010\">", "</CurVersion>") +
            "</Migrate>",
    };
    const std::string registryBefore = Dump(u"Software");
    for (const std::string& xml : catalogues) {
        FakeFileSystem files;
        files.AddFile(u"C:\\Prog\\App\\Migrate.xml", Bytes(xml));
        headless::HeadlessMessageBox messages;
        CMigrateSession session(registry_, files, modules_);
        CStartupDecision decision(session, modules_, messages);
        decision.DecideStartup(/*bExplicit=*/false);
        EXPECT_TRUE(messages.ShownBoxes().empty()) << xml.substr(0, 60);
        EXPECT_EQ(files.changes(), 0);
    }
    EXPECT_EQ(Dump(u"Software"), registryBefore);
}

}  // namespace
}  // namespace yx::test
