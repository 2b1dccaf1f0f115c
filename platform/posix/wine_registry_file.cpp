#include "platform/posix/wine_registry_file.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "common/case_fold.h"
#include "common/utf.h"
#include "platform/posix/wine_reg_text.h"

namespace yx::wine {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// From 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kTicks1601To1970 = 86400ull * (369 * 365 + 89) * kTicksPerSecond;
constexpr std::string_view kSignature = "WINE REGISTRY Version 2";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view LineAt(std::string_view text, std::size_t pos) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

void AppendDecimal(std::string& out, std::uint64_t value) {
    char buffer[20];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) {
        out.push_back(buffer[--n]);
    }
}

void AppendHex(std::string& out, std::uint32_t value, int minDigits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buffer[8];
    int n = 0;
    do {
        buffer[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int i = n; i < minDigits; ++i) {
        out.push_back('0');
    }
    while (n > 0) {
        out.push_back(buffer[--n]);
    }
}

void EnsureLineStart(std::string& out) {
    if (!out.empty() && out.back() != '\n') {
        out.push_back('\n');
    }
}

// Puts a value read from the file into its key; files list values in the store's order, so
// nearly always at the end.
void StoreValue(MemoryKey& key, MemoryValue&& value) {
    auto& values = key.values;
    if (values.empty() || CompareIgnoreCase(values.back().name, value.name) < 0) {
        values.push_back(std::move(value));
        ++key.changeCount;
        return;
    }
    MemoryValue& stored = SetSortedValue(key, value.name);
    stored.type = value.type;
    stored.data = std::move(value.data);
}

bool SameValue(const MemoryValue& a, const MemoryValue& b) {
    return a.type == b.type && a.data == b.data;
}

// How many of the first n bytes of a and b are the same: eight at a time, since most of a
// key's name is its parent's, and a file's key lines run to a hundred bytes and more.
std::size_t CommonPrefix(const char* a, const char* b, std::size_t n) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) {
                return i + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
            }
        }
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// The longest key name the wineserver makes, in UTF-16 code units.
constexpr std::size_t kMaxKeyNameLength = 256;

// Ends the lines of a value cut off at the end of the file while its hex data went on, when
// something follows it on save: without it, the value would take the next line as its own
// and be read as something it was not. The wineserver reads the value the same with it as
// without (a name with no data), and passes over the line.
constexpr std::string_view kCutOffEnd = ";\n";

// A "#class=" line the wineserver reads: the class, quoted and escaped.
bool ReadClass(std::string_view line, std::u16string& keyClass) {
    return line.starts_with("#class=\"") && ParseEscaped(line.substr(8), '"', keyClass);
}

void AppendSubkeyName(std::string& path, std::u16string_view name) {
    if (!path.empty()) {
        path += "\\\\";
    }
    AppendEscaped(path, name, '[', ']');
}

}  // namespace

std::uint64_t FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds) {
    return static_cast<std::uint64_t>(seconds) * kTicksPerSecond + nanoseconds / 100 +
           kTicks1601To1970;
}

std::uint64_t FileTimeNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return FileTimeFromUnix(ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000));
}

// Reads a file's lines the way the wineserver does (its load_keys), building the hive and the
// records. Nothing but a missing signature or an architecture it does not know makes it give
// up on a file: a line it cannot take is passed over and stays in the text of the section (or
// the header) it stands in.
class WineRegistryFile::Loader {
  public:
    Loader(WineRegistryFile& file, MemoryKey& root) : file_(file), root_(root) {}

    bool Run(std::string* error) {
        const std::string_view text = file_.text_;
        file_.RecordOf(root_);
        if (LineAt(text, 0) != kSignature) {
            return Fail(error, 0, "not a Wine registry file (no \"WINE REGISTRY Version 2\")");
        }
        std::size_t pos = NextLine(text, 0);
        file_.headerEnd_ = text.size();
        // Where the previous line began, when it was blank: a section starts there.
        std::optional<std::size_t> blankBefore;
        while (pos < text.size()) {
            const std::size_t lineStart = pos;
            std::size_t p = lineStart;
            while (p < text.size() && IsSpace(text[p])) {
                ++p;
            }
            const char c = p < text.size() ? text[p] : '\n';
            bool blank = false;
            switch (c) {
                case '[':
                    StartSection(text, blankBefore.value_or(lineStart), p + 1);
                    pos = NextLine(text, p);
                    break;
                case '@':
                case '"':
                    pos = NextLine(text, p);
                    // Read when the key is; here only the lines it takes are passed. Only
                    // hex data goes on to another line, after a backslash: most lines hold
                    // no backslash, and the many paths that do are no hex data.
                    if (const std::string_view line = text.substr(p, pos - p);
                        current_ != nullptr && line.find('\\') != std::string_view::npos &&
                        line.find("hex") != std::string_view::npos) {
                        bool cutOff = false;
                        pos = lineStart;
                        SkipValueLine(text, pos, &cutOff);
                        file_.cutOffAtEnd_ = file_.cutOffAtEnd_ || cutOff;
                    }
                    break;
                case '#':
                    if (current_ != nullptr) {
                        KeyOption(LineAt(text, p));
                    } else if (!GlobalOption(LineAt(text, p))) {
                        return Fail(error, p, "unknown architecture");
                    }
                    pos = NextLine(text, p);
                    break;
                default:
                    // Comments, blank lines and whatever the wineserver does not recognize.
                    blank = c == '\n';
                    pos = NextLine(text, p);
                    break;
            }
            blankBefore = blank ? std::optional<std::size_t>(lineStart) : std::nullopt;
        }
        if (!file_.sections_.empty()) {
            file_.sections_.back().end = text.size();
        }
        for (KeyRecord& record : file_.records_) {
            record.loadedChanges = record.key->changeCount;
        }
        return true;
    }

  private:
    bool Fail(std::string* error, std::size_t offset, std::string_view message) const {
        if (error != nullptr) {
            *error = file_.LineOf(offset) + ": " + std::string(message);
        }
        return false;
    }

    // A key line: a section begins at it, or at the blank line before it, which the
    // wineserver writes before every key. A key it cannot make leaves the values after it
    // without a key, and the line in the section before.
    void StartSection(std::string_view text, std::size_t begin, std::size_t nameStart) {
        current_ = nullptr;
        path_.clear();
        const std::string_view name = text.substr(nameStart);
        std::size_t sharedBytes = 0;
        const std::size_t sharedParts = SharedParts(name, sharedBytes);
        const auto used = ParseEscaped(name.substr(sharedBytes), ']', path_);
        if (!used) {
            return;
        }
        MemoryKey* key = Resolve(sharedParts);
        if (key == nullptr) {
            ForgetName();
            return;
        }
        RememberName(name.substr(0, sharedBytes + *used - 1), sharedBytes);
        if (file_.sections_.empty()) {
            file_.headerEnd_ = begin;
        } else {
            file_.sections_.back().end = begin;
        }
        current_ = key;
        KeyRecord& record = file_.RecordOf(*key);
        const auto index = static_cast<std::int32_t>(file_.sections_.size());
        file_.sections_.push_back(Section{begin, text.size(), -1});
        if (record.lastSection >= 0) {
            file_.sections_[static_cast<std::size_t>(record.lastSection)].next = index;
        } else {
            record.firstSection = index;
        }
        record.lastSection = index;
        currentRecord_ = &record;
    }

    // Finds or creates the key of path_, starting from the part it shares with the previous
    // section's key: files list keys depth first, so most lookups are a step or two. As the
    // wineserver does, empty parts between backslashes are passed over, an empty path is the
    // hive itself, and a part longer than a key name may be is not made (those before it are).
    //
    // The first sharedParts parts are those of the previous key, whose keys stand in stack_;
    // path_ holds the rest.
    MemoryKey* Resolve(std::size_t sharedParts) {
        std::vector<std::u16string_view>& parts = parts_;  // reused: one path per section
        parts.clear();
        for (std::size_t i = 0; i < sharedParts; ++i) {
            parts.push_back(stack_[i]->name);
        }
        const std::u16string_view path = path_;
        std::size_t start = 0;
        while (start < path.size()) {
            std::size_t end = path.find(u'\\', start);
            if (end == std::u16string_view::npos) {
                end = path.size();
            }
            if (end > start) {
                parts.push_back(path.substr(start, end - start));
            }
            start = end + 1;
        }
        std::size_t common = sharedParts;
        while (common < parts.size() && common < stack_.size() &&
               EqualsIgnoreCase(stack_[common]->name, parts[common])) {
            ++common;
        }
        stack_.resize(common);
        MemoryKey* parent = common == 0 ? &root_ : stack_.back();
        for (std::size_t i = common; i < parts.size(); ++i) {
            MemoryKey* child = nullptr;
            auto& subkeys = parent->subkeys;
            if (!subkeys.empty() && CompareIgnoreCase(subkeys.back()->name, parts[i]) >= 0) {
                child = parent->FindSubkey(parts[i]);
            }
            if (child == nullptr) {
                if (parts[i].size() > kMaxKeyNameLength) {
                    stack_.clear();
                    return nullptr;
                }
                auto created = std::make_shared<MemoryKey>();
                created->name = std::u16string(parts[i]);
                child = created.get();
                file_.RecordOf(*child).keepAlive = created;
                if (subkeys.empty() || CompareIgnoreCase(subkeys.back()->name, parts[i]) < 0) {
                    created->parent = parent;
                    subkeys.push_back(std::move(created));
                    ++parent->changeCount;
                } else {
                    InsertSortedSubkey(*parent, std::move(created));
                }
            }
            stack_.push_back(child);
            parent = child;
        }
        return parent;
    }

    // How many whole parts the key name at the start of text shares with the previous key's,
    // byte for byte, and in bytes how far they reach (past the separator after them). Only
    // plain characters and escaped backslashes count: any other escape is read from where
    // the shared parts end, so that it is read whole. Files list keys depth first, and most
    // of a name is its parent's: it is read and looked up once, not per key.
    std::size_t SharedParts(std::string_view text, std::size_t& sharedBytes) {
        const std::size_t n = std::min(text.size(), previousName_.size());
        const std::size_t same = CommonPrefix(text.data(), previousName_.data(), n);
        while (!boundaries_.empty() && boundaries_.back().end > same) {
            boundaries_.pop_back();
        }
        sharedBytes = boundaries_.empty() ? 0 : boundaries_.back().end;
        return boundaries_.empty() ? 0 : boundaries_.back().parts;
    }

    // Remembers name as the previous key's, its parts up to sharedBytes being those already
    // known (boundaries_ ends there).
    void RememberName(std::string_view name, std::size_t sharedBytes) {
        previousName_ = name;
        std::size_t parts = boundaries_.empty() ? 0 : boundaries_.back().parts;
        std::size_t partLength = 0;
        for (std::size_t i = sharedBytes; i < name.size();) {
            const char c = name[i];
            if (c == '\\') {
                if (i + 1 >= name.size() || name[i + 1] != '\\') {
                    return;
                }
                i += 2;
                if (partLength > 0) {
                    ++parts;  // an empty part is passed over, as in Resolve
                    partLength = 0;
                }
                boundaries_.push_back({i, parts});
                continue;
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                return;
            }
            ++i;
            ++partLength;
        }
    }

    void ForgetName() {
        previousName_ = {};
        boundaries_.clear();
    }

    // "#class=" and "#link" as the wineserver takes them; a class it cannot read is passed
    // over, and "#time=" and options it does not know stay in the section's text.
    void KeyOption(std::string_view line) {
        std::u16string keyClass;
        if (ReadClass(line, keyClass)) {
            currentRecord_->hasClass = true;
            file_.classes_[current_->loadedIndex] = std::move(keyClass);
        } else if (line.starts_with("#link")) {
            currentRecord_->link = true;
        }
    }

    // An option outside any key: only an "#arch=" naming neither architecture makes the
    // wineserver give up on the file.
    static bool GlobalOption(std::string_view line) {
        line = line.substr(0, line.find('\0'));
        return !line.starts_with("#arch=") || line == "#arch=win32" || line == "#arch=win64";
    }

    WineRegistryFile& file_;
    MemoryKey& root_;
    MemoryKey* current_ = nullptr;
    KeyRecord* currentRecord_ = nullptr;
    std::vector<MemoryKey*> stack_;
    std::vector<std::u16string_view> parts_;
    std::u16string path_;
    // The escaped name of the key stack_ leads to, as the file wrote it, and where in it each
    // of its parts ends (past the escaped backslash after it), as far as only plain
    // characters and escaped backslashes come before.
    struct Boundary {
        std::size_t end;
        std::size_t parts;  // parts before end
    };
    std::string_view previousName_;
    std::vector<Boundary> boundaries_;
};

WineRegistryFile::WineRegistryFile(WineRegistryFile&&) noexcept = default;
WineRegistryFile& WineRegistryFile::operator=(WineRegistryFile&&) noexcept = default;
WineRegistryFile::~WineRegistryFile() = default;

std::optional<WineRegistryFile> WineRegistryFile::Load(std::string text, MemoryKey& root,
                                                       std::string* error, Values values) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    const std::string_view view = *owned;
    return Load(std::move(owned), view, root, error, values);
}

std::optional<WineRegistryFile> WineRegistryFile::Load(std::shared_ptr<const void> owner,
                                                       std::string_view text, MemoryKey& root,
                                                       std::string* error, Values values) {
    WineRegistryFile file;
    file.owner_ = std::move(owner);
    file.text_ = text;
    file.root_ = &root;
    Loader loader(file, root);
    if (!loader.Run(error)) {
        return std::nullopt;
    }
    // Held for the whole run, beside everything the migration makes: without room to grow.
    file.records_.shrink_to_fit();
    file.sections_.shrink_to_fit();
    // The hive itself is reached without opening anything, so its values are read now.
    if (!file.Materialize(root, error)) {
        return std::nullopt;
    }
    if (values == Values::kNow && !file.MaterializeAll(root, error)) {
        return std::nullopt;
    }
    return file;
}

WineRegistryFile WineRegistryFile::CreateEmpty(std::string_view relativeTo, std::string_view arch,
                                               MemoryKey& root) {
    WineRegistryFile file;
    auto text = std::make_shared<const std::string>(
        std::string(kSignature) + "\n;; All keys relative to " + std::string(relativeTo) +
        "\n\n#arch=" + std::string(arch) + "\n");
    file.owner_ = text;
    file.text_ = *text;
    file.headerEnd_ = file.text_.size();
    KeyRecord record;
    record.loadedChanges = root.changeCount;
    record.materialized = true;
    file.root_ = &root;
    file.RecordOf(root) = std::move(record);
    file.records_.back().key = &root;
    return file;
}

const WineRegistryFile::KeyRecord* WineRegistryFile::Find(const MemoryKey& key) const {
    const std::uint32_t index = key.loadedIndex;
    return index < records_.size() && records_[index].key == &key ? &records_[index] : nullptr;
}

WineRegistryFile::KeyRecord* WineRegistryFile::Find(const MemoryKey& key) {
    return const_cast<KeyRecord*>(std::as_const(*this).Find(key));
}

WineRegistryFile::KeyRecord& WineRegistryFile::RecordOf(MemoryKey& key) {
    if (KeyRecord* record = Find(key)) {
        return *record;
    }
    key.loadedIndex = static_cast<std::uint32_t>(records_.size());
    KeyRecord& record = records_.emplace_back();
    record.key = &key;
    return record;
}

bool WineRegistryFile::Unchanged(const MemoryKey& key) const {
    const KeyRecord* record = Find(key);
    return record != nullptr && record->loadedChanges == key.changeCount;
}

bool WineRegistryFile::Changed(const MemoryKey& root) const {
    std::vector<const MemoryKey*> pending{&root};
    while (!pending.empty()) {
        const MemoryKey* key = pending.back();
        pending.pop_back();
        if (!Unchanged(*key)) {
            return true;
        }
        for (const auto& child : key->subkeys) {
            pending.push_back(child.get());
        }
    }
    return false;
}

std::string WineRegistryFile::LineOf(std::size_t offset) const {
    const auto lines = std::count(text_.begin(), text_.begin() + offset, '\n');
    return "line " + std::to_string(lines + 1);
}

void WineRegistryFile::ReadSections(const KeyRecord& record, std::vector<LineValue>& values,
                                    std::vector<Stray>* strays) const {
    const std::string_view text = text_;
    for (std::int32_t s = record.firstSection; s >= 0;) {
        const Section& section = sections_[static_cast<std::size_t>(s)];
        // Walked as the loader walked it: after the key's own line, a key line can only be one
        // the wineserver could not make, and the lines after it belong to no key.
        bool keyLineSeen = false;
        bool withoutKey = false;
        std::size_t pos = section.begin;
        while (pos < section.end) {
            const std::size_t lineStart = pos;
            std::size_t p = lineStart;
            while (p < section.end && IsSpace(text[p])) {
                ++p;
            }
            const char c = p < text.size() ? text[p] : '\n';
            bool understood = false;
            pos = NextLine(text, p);
            if (c == '[' && !keyLineSeen) {
                keyLineSeen = understood = true;
            } else if (c == '[') {
                withoutKey = true;
            } else if ((c == '@' || c == '"') && !withoutKey) {
                LineValue line{{}, lineStart, lineStart};
                pos = lineStart;
                understood =
                    ParseValueLine(text, pos, line.value, nullptr) != ValueRead::kNotAValue;
                line.end = pos;
                if (understood) {
                    values.push_back(std::move(line));
                }
            } else if (c == '#' && !withoutKey) {
                const std::string_view line = LineAt(text, p);
                std::u16string keyClass;
                understood = line.starts_with("#time=") || line.starts_with("#link") ||
                             ReadClass(line, keyClass);
            } else if (c == '\n') {
                understood = true;  // blank
            }
            if (!understood && strays != nullptr) {
                strays->push_back(Stray{lineStart, pos, withoutKey});
            }
        }
        s = section.next;
    }
}

bool WineRegistryFile::Materialize(MemoryKey& key, std::string* /*error*/) {
    KeyRecord* found = Find(key);
    if (found == nullptr) {
        return true;
    }
    KeyRecord& record = *found;
    if (record.materialized) {
        return true;
    }
    record.materialized = true;
    // Reused from key to key: a run reads a hundred thousand keys of ten values or so, and a
    // vector of their own would grow, and move them, four or five times a key.
    thread_local std::vector<LineValue> values;
    values.clear();
    ReadSections(record, values, nullptr);
    key.values.reserve(key.values.size() + values.size());
    const std::uint64_t before = key.changeCount;
    for (LineValue& line : values) {
        StoreValue(key, std::move(line.value));
    }
    values.clear();
    if (values.capacity() > 4096) {
        std::vector<LineValue>().swap(values);  // a key of very many values keeps no room
    }
    record.loadedChanges += key.changeCount - before;
    return true;
}

void WineRegistryFile::Release(MemoryKey& key) {
    if (keepValues_ || &key == root_) {
        return;
    }
    KeyRecord* record = Find(key);
    if (record == nullptr || !record->materialized || record->loadedChanges != key.changeCount) {
        // A key the run made or changed keeps its values until the save, most of them
        // without ever growing again: the room they were given to grow is let go.
        key.values.shrink_to_fit();
        return;
    }
    // Reading the values again bumps the change count as much as reading them did, and the
    // record's count with it, so the key stays unchanged.
    std::vector<MemoryValue>().swap(key.values);
    record->materialized = false;
}

bool WineRegistryFile::MaterializeAll(MemoryKey& root, std::string* error) {
    keepValues_ = true;
    std::vector<MemoryKey*> pending{&root};
    while (!pending.empty()) {
        MemoryKey* key = pending.back();
        pending.pop_back();
        if (!Materialize(*key, error)) {
            return false;
        }
        for (const auto& child : key->subkeys) {
            pending.push_back(child.get());
        }
    }
    return true;
}

std::optional<std::string> WineRegistryFile::Serialize(MemoryKey& root, std::uint64_t nowFileTime,
                                                       std::string* error) {
    if (!Changed(root)) {
        return std::string(text_);
    }
    std::string text;
    text.reserve(text_.size() + text_.size() / 8 + 4096);
    const auto collect = [&text](std::string_view piece) {
        text.append(piece);
        return true;
    };
    if (!Serialize(root, nowFileTime, collect, error)) {
        return std::nullopt;
    }
    return text;
}

bool WineRegistryFile::CanSerialize(MemoryKey& /*root*/, std::string* /*error*/) {
    // Every key's lines can be read (the wineserver's way never refuses one), so every key can
    // be written anew.
    return true;
}

bool WineRegistryFile::Serialize(MemoryKey& root, std::uint64_t nowFileTime,
                                 const std::function<bool(std::string_view)>& write,
                                 std::string* /*error*/) {
    if (!Changed(root)) {
        return write(text_);
    }
    // Written out a quarter megabyte at a time; the last character stays behind, since where
    // the next section begins depends on it.
    constexpr std::size_t kPiece = 1 << 18;
    std::string out;
    out.reserve(kPiece + 65536);
    AppendOriginal(out, 0, headerEnd_);
    const auto flush = [&](bool all) {
        const std::size_t keep = all ? 0 : 1;
        if (out.size() <= keep) {
            return true;
        }
        if (!write(std::string_view(out).substr(0, out.size() - keep))) {
            return false;
        }
        out.erase(0, out.size() - keep);
        return true;
    };

    // The lines of keys written back as they were, as a range of the text not copied yet:
    // such keys follow each other in the file, so most of a save is a few long ranges, handed
    // to write straight from the text read rather than copied into out first.
    constexpr std::size_t kDirect = 1 << 16;
    std::size_t pendingBegin = 0;
    std::size_t pendingEnd = 0;
    const auto writePending = [&] {
        const std::size_t begin = pendingBegin;
        const std::size_t end = pendingEnd;
        pendingBegin = pendingEnd = 0;
        if (end - begin < kDirect || (end == text_.size() && cutOffAtEnd_)) {
            AppendOriginal(out, begin, end);
            return out.size() < kPiece || flush(false);
        }
        // The last character stays behind, as flush keeps it: the range's own in out's place.
        if (!out.empty() && !write(out)) {
            return false;
        }
        out.assign(1, text_[end - 1]);
        // In pieces of a few megabytes all the same: the writer starts the disk's writeback
        // as they come, where one piece of a hundred megabytes would leave it all to the end.
        constexpr std::size_t kDirectPiece = 4 << 20;
        for (std::size_t at = begin; at < end - 1; at += kDirectPiece) {
            if (!write(text_.substr(at, std::min(kDirectPiece, end - 1 - at)))) {
                return false;
            }
        }
        return true;
    };
    const auto appendKey = [&](MemoryKey& key, const std::string& keyPath) {
        const KeyRecord* record = Find(key);
        if (record != nullptr && record->loadedChanges == key.changeCount) {
            for (std::int32_t s = record->firstSection; s >= 0;) {
                const Section& section = sections_[static_cast<std::size_t>(s)];
                s = section.next;
                // A section begins at the start of a line: the one after it in the file
                // follows it as written.
                if (pendingEnd != pendingBegin && section.begin == pendingEnd) {
                    pendingEnd = section.end;
                    continue;
                }
                if (!writePending()) {
                    return false;
                }
                EnsureLineStart(out);
                pendingBegin = section.begin;
                pendingEnd = section.end;
            }
            return true;
        }
        if (!writePending()) {
            return false;
        }
        // A key changed only through its list of subkeys may never have had its values read.
        Materialize(key, nullptr);
        AppendChangedKey(out, key, Find(key), keyPath, nowFileTime);
        return out.size() < kPiece || flush(false);
    };

    // Depth first, in the store's order, which is the order the wineserver writes.
    struct Frame {
        MemoryKey* key;
        std::size_t nextChild;
        std::size_t pathLength;
    };
    std::string path;
    std::vector<Frame> frames{{&root, 0, 0}};
    if (!appendKey(root, path)) {
        return false;
    }
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.nextChild == frame.key->subkeys.size()) {
            frames.pop_back();
            continue;
        }
        MemoryKey& child = *frame.key->subkeys[frame.nextChild++];
        path.resize(frame.pathLength);
        AppendSubkeyName(path, child.name);
        if (!appendKey(child, path)) {
            return false;
        }
        frames.push_back(Frame{&child, 0, path.size()});
    }
    return writePending() && flush(true);
}

void WineRegistryFile::AppendOriginal(std::string& out, std::size_t begin, std::size_t end) const {
    out.append(text_.substr(begin, end - begin));
    if (end == text_.size() && cutOffAtEnd_) {
        EnsureLineStart(out);
        out += kCutOffEnd;
    }
}

void WineRegistryFile::AppendChangedKey(std::string& out, const MemoryKey& key,
                                        const KeyRecord* record, const std::string& path,
                                        std::uint64_t nowFileTime) const {
    // The original lines of values that are still as loaded, so they stay byte for byte, and
    // the lines the wineserver passes over, which stay too.
    std::unordered_map<std::u16string, LineValue> originals;
    std::vector<Stray> strays;
    if (record != nullptr) {
        std::vector<LineValue> lines;
        ReadSections(*record, lines, &strays);
        for (LineValue& line : lines) {
            std::u16string name = line.value.name;
            originals.insert_or_assign(std::move(name), std::move(line));
        }
    }
    const bool hasClass = record != nullptr && record->hasClass;
    const bool link = record != nullptr && record->link;
    // The wineserver writes a key with values, without subkeys, or with a class or link; the
    // others appear only through the paths of their subkeys, unless lines of theirs must stay.
    if (key.values.empty() && !key.subkeys.empty() && !hasClass && !link && strays.empty()) {
        return;
    }

    EnsureLineStart(out);
    out += "\n[";
    out += path;
    out += "] ";
    AppendDecimal(out,
                  static_cast<std::uint32_t>((nowFileTime - kTicks1601To1970) / kTicksPerSecond));
    out += "\n#time=";
    AppendHex(out, static_cast<std::uint32_t>(nowFileTime >> 32), 1);
    AppendHex(out, static_cast<std::uint32_t>(nowFileTime), 8);
    out.push_back('\n');
    if (hasClass) {
        out += "#class=\"";
        AppendEscaped(out, classes_.at(key.loadedIndex), '"', '"');
        out += "\"\n";
    }
    if (link) {
        out += "#link\n";
    }
    for (const MemoryValue& value : key.values) {
        auto it = originals.find(value.name);
        if (it != originals.end() && SameValue(it->second.value, value)) {
            AppendOriginal(out, it->second.begin, it->second.end);
            EnsureLineStart(out);
        } else {
            AppendValueLine(out, value);
        }
    }
    // After the values: the lines that stood inside the key, then those after a key line the
    // wineserver could not make, which must stay where no key is open.
    for (const bool withoutKey : {false, true}) {
        for (const Stray& stray : strays) {
            if (stray.withoutKey == withoutKey) {
                AppendOriginal(out, stray.begin, stray.end);
                EnsureLineStart(out);
            }
        }
    }
}

}  // namespace yx::wine
