// --log's events as a collector reads them: one whole JSON object a line, given to the sink in
// one piece, in the order the run made them, each thing passed over with its reason.
#include "command/report/event_log.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command/cli/exit_codes.h"
#include "command/report/migration_report.h"
#include "command/report/run_log.h"

namespace yx::command {
namespace {

// Every piece given to Append, as given; fails the appends asked to.
class RecordingSink final : public ILogSink {
  public:
    // The piece is kept before the result is decided, so a line whose append is reported as failed
    // can still be read back from pieces.
    bool Append(std::string_view line) override {
        pieces.emplace_back(line);
        // The old count is compared and then lowered. With failing at 1 the first append gives
        // false (1 <= 0) and the second true (0 <= 0); after that the count runs below zero and
        // appends go on succeeding.
        return failing-- <= 0;
    }
    bool Flush() override {
        ++flushes;
        return true;
    }

    std::vector<std::string> pieces;
    int failing = 0;
    int flushes = 0;
};

// A clock that stands still, so a line's time can be compared as a whole string. The odd 123 ms
// show that milliseconds are written.
std::chrono::system_clock::time_point FixedTime() {
    // 2026-12-26T02:00:00.123Z
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1798250400123));
}

std::vector<Json> Lines(const RecordingSink& sink) {
    std::vector<Json> lines;
    for (const std::string& piece : sink.pieces) {
        // One line a piece: a piece with its newline elsewhere would interleave with another
        // run's appends.
        EXPECT_EQ(piece.find('\n'), piece.size() - 1) << piece;
        // Parsing throws on anything but one whole JSON value, which fails the test. This also
        // stops an empty piece, which passes the check above: find gives npos, and size() - 1
        // wraps round to the same value.
        lines.push_back(Json::parse(piece));
        EXPECT_EQ(lines.back()["schema"], 1) << piece;
    }
    return lines;
}

// Keeps the order of the lines, so comparing the result with a list checks the order, the number
// and the kind of the events at once.
std::vector<std::string> Events(const std::vector<Json>& lines) {
    std::vector<std::string> events;
    for (const Json& line : lines) {
        events.push_back(line["event"].get<std::string>());
    }
    return events;
}

// A migration whose report passed one value over, as the engine tells it.
RunSummary MigratedSummary() {
    MigrationReport report(nullptr);
    ValueEvent copied{u"Profiles\\A", u"Profiles\\A", u"Kept", u"Kept"};
    copied.size = 4;
    report.OnValueCopied(copied);
    report.OnValueSkipped({u"Profiles\\A", u"Profiles\\A", u"Huge", u"Huge"},
                          ValueSkipReason::kLargerThanBuffer);
    RunSummary summary;
    summary.outcome = Outcome::kMigrated;
    summary.appDirectory = "C:\\ORVIK 2012";
    summary.release = "ORVIK 2010";
    // Two items make two "carried" events, one for each and in this order.
    summary.items = {"profiles", "fonts"};
    // The totals and the list of what was passed over come from the same report, so the summary's
    // numbers and its entries agree: one value copied, one skipped.
    summary.carried = report.Totals();
    summary.passedOver = report.Passed();
    summary.backupId = "20261226-020000-1";
    summary.backupPath = "C:\\Backups\\20261226-020000-1";
    return summary;
}

TEST(EventLogTest, TellsAMigrationFromItsStartToItsOutcome) {
    RecordingSink sink;
    EventLog log(sink, FixedTime);
    CommandOptions options;
    options.prefix = "/home/u/.wine";
    options.release = "ORVIK 2010";
    // Zero selects no item, and the start line must show that as an empty array.
    options.items = 0;
    log.Start(LogStartOf(options, CommandAction::kRun, "1.2.3"));
    EXPECT_TRUE(sink.pieces.empty()) << "the start waits for the releases";
    // The summary brings what the start line was waiting for: "into" is its appDirectory, which
    // the options above do not give.
    log.Run(MigratedSummary(), /*preview=*/false);
    log.End(kExitPassedOver);

    const std::vector<Json> lines = Lines(sink);
    ASSERT_EQ(Events(lines), (std::vector<std::string>{"start", "carried", "carried", "passed-over",
                                                       "backup", "outcome"}));
    const Json& start = lines[0];
    EXPECT_EQ(start["time"], "2026-12-26T02:00:00.123Z");
    EXPECT_EQ(start["command"], "migrate");
    EXPECT_EQ(start["version"], "1.2.3");
    EXPECT_EQ(start["prefix"], "/home/u/.wine");
    EXPECT_EQ(start["items"], Json::array()) << "--items none is not all";
    EXPECT_EQ(start["from"], "ORVIK 2010");
    EXPECT_EQ(start["into"], "C:\\ORVIK 2012");
    EXPECT_EQ(lines[1]["item"], "profiles");
    EXPECT_EQ(lines[2]["item"], "fonts");
    EXPECT_EQ(lines[3]["reason"], "larger-than-buffer");
    EXPECT_EQ(lines[3]["name"], "Huge");
    EXPECT_EQ(lines[4]["id"], "20261226-020000-1");
    // The exit status and the outcome are separate answers: one value passed over makes the code
    // "partial", while the outcome stays "migrated".
    EXPECT_EQ(lines[5]["status"], kExitPassedOver);
    EXPECT_EQ(lines[5]["code"], "partial");
    EXPECT_EQ(lines[5]["outcome"], "migrated");
    // Six lines were appended but the sink was flushed once, so the flush belongs to the run and
    // not to the line.
    EXPECT_EQ(sink.flushes, 1);
    EXPECT_TRUE(log.Complete());
}

struct EndCase {
    const char* name;
    CommandAction action;
    bool dryRun;
    bool summary;  // whether the run came as far as its dialog's end
    int status;
    const char* outcome;
};

class EventLogEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(EventLogEndTest, SaysWhatBecameOfTheRun) {
    const EndCase& end = GetParam();
    RecordingSink sink;
    EventLog log(sink, FixedTime);
    CommandOptions options;
    options.dryRun = end.dryRun;
    log.Start(LogStartOf(options, end.action, "1"));
    // Without a summary Run is not called, and End alone has to bring out the start line before
    // the outcome.
    if (end.summary) {
        log.Run(MigratedSummary(), end.dryRun);
    }
    log.End(end.status);
    const std::vector<Json> lines = Lines(sink);
    // The start and the outcome make two lines at least; front() and back() below are undefined on
    // an empty vector, so the test stops here if they are missing.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front()["event"], "start") << "a run that stopped early is still started";
    EXPECT_EQ(lines.back()["outcome"], end.outcome);
    EXPECT_EQ(lines.back()["code"], StatusCode(end.status));
}

// DryRun and SaveFailed pass the same summary, whose outcome is kMigrated, yet expect
// "would-migrate" and "failed": the dry run and the exit status decide the word. Undone ends with
// kExitMigrated too, and there the action turns success into "undone".
INSTANTIATE_TEST_SUITE_P(
    EachEnd, EventLogEndTest,
    ::testing::Values(
        EndCase{"DryRun", CommandAction::kRun, true, true, kExitPassedOver, "would-migrate"},
        EndCase{"SaveFailed", CommandAction::kRun, false, true, kExitSaveFailed, "failed"},
        EndCase{"PrefixRefused", CommandAction::kImport, false, false, kExitPrefix, "failed"},
        EndCase{"Undone", CommandAction::kUndo, false, false, kExitMigrated, "undone"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventLogTest, ALineLostLeavesTheLogIncompleteAndTheRestWritten) {
    RecordingSink sink;
    sink.failing = 1;  // the start
    EventLog log(sink, FixedTime);
    log.Start(LogStartOf({}, CommandAction::kUndo, "1"));
    log.Backup("20261226-020000-1");
    log.End(kExitMigrated);
    // All three lines are seen because the sink records the refused one as well. The two later
    // appends succeed, but they do not make the log complete again.
    EXPECT_EQ(Events(Lines(sink)), (std::vector<std::string>{"start", "backup", "outcome"}));
    EXPECT_FALSE(log.Complete());
}

TEST(EventLogTest, TwoRunsOnOneLogAppendWholeLines) {
    RecordingSink sink;
    EventLog first(sink, FixedTime);
    EventLog second(sink, FixedTime);
    first.Start(LogStartOf({}, CommandAction::kRun, "1"));
    second.Start(LogStartOf({}, CommandAction::kUndo, "1"));
    // From here the calls of the two runs alternate, so their lines mix in the sink. Lines then
    // checks that each piece is still one whole JSON line.
    first.Run(MigratedSummary(), false);
    second.Backup("20261226-020000-1");
    first.End(kExitMigrated);
    second.End(kExitMigrated);
    std::vector<std::string> commands;
    for (const Json& line : Lines(sink)) {
        if (line["event"] == "start") {
            commands.push_back(line["command"].get<std::string>());
        }
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"migrate", "undo"}));
}

// What the command says on standard error, kept.
class KeptText final : public ITextOutput {
  public:
    void Write(std::string_view piece) override { text += piece; }
    bool Flush(std::string*) override { return true; }
    std::string text;
};

// The log as both worlds' commands keep it: a file that cannot be opened refuses the run with
// the opener's reason, and a log that lost a line says so once, after its outcome.
TEST(RunLogTest, TellsARefusedFileAndALostLine) {
    RunLog refused;
    std::string refusal;
    EXPECT_FALSE(refused.Open(
        "C:\\run.log",
        [](const std::string&, std::string* error) {
            *error = "Access is denied.";
            // A null sink is how the opener refuses; the text it put in error ends up inside the
            // refusal.
            return std::unique_ptr<ILogSink>();
        },
        LogStartOf({}, CommandAction::kRun, "1"), &refusal));
    EXPECT_EQ(refusal,
              "the log C:\\run.log cannot be opened: Access is denied.; nothing was changed");
    // After a refused Open there is no log to write to, so get() gives null and a caller has to
    // check it.
    EXPECT_EQ(refused.get(), nullptr);

    RunLog lossy;
    // Only watches the sink, which lossy owns. It is read after End, so the sink must live until
    // then.
    RecordingSink* sink = nullptr;
    ASSERT_TRUE(lossy.Open(
        "run.log",
        [&](const std::string&, std::string*) {
            auto made = std::make_unique<RecordingSink>();
            made->failing = 1;
            // Taken before the move below, which leaves made null.
            sink = made.get();
            return std::unique_ptr<ILogSink>(std::move(made));
        },
        LogStartOf({}, CommandAction::kUndo, "1"), &refusal));
    ASSERT_NE(lossy.get(), nullptr);
    lossy.get()->Backup("20261226-020000-1");
    KeptText err;
    lossy.End(kExitMigrated, err);
    // The second End must add neither another outcome line nor another message; the exact
    // comparisons below would show either.
    lossy.End(kExitMigrated, err);
    EXPECT_EQ(Events(Lines(*sink)), (std::vector<std::string>{"start", "backup", "outcome"}));
    EXPECT_EQ(err.text, "yxmigrate: the log run.log is incomplete: a line could not be written\n");
}

}  // namespace
}  // namespace yx::command
