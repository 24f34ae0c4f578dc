// The per-user hive file and the registry facade.  Each Hive operation is one
// transaction: take the process-wide mutex and the lock on "<hive>.lock", load the
// file, work on the tree, and replace the file atomically (hive_file.h) only when
// the tree changed.  Readers never see a partly written file, and a crash at any
// point leaves the old or the new file.  The tree of the last hive read is kept and
// the file read again only when its stamp (identity, size, times) changed: a run
// looks up many texts, and reading a large hive for each of them would cost more
// than the run.
#include "platform/registry/registry.h"

#include "platform/system/file_read.h"
#include "platform/registry/hive_file.h"
#include "platform/registry/registry_hive_format.h"
#include "platform/registry/registry_tree.h"
#include "platform/system/system_files.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace platform {

namespace {

std::mutex& hiveMutex() {
    static std::mutex m;
    return m;
}

// The last hive read, with the stamp of the file it came from.  Guarded by
// hiveMutex().
struct KeptHive {
    std::string path;
    FileStamp stamp;
    RegTree tree;
};

std::optional<KeptHive>& keptHive() {
    static std::optional<KeptHive> kept;
    return kept;
}

std::mutex& noticeMutex() {
    static std::mutex m;
    return m;
}

RegNoticeHandler& noticeHandler() {
    static RegNoticeHandler handler;
    return handler;
}

std::string& lastNotice() {
    static std::string last;
    return last;
}

// Hands a notice to the program's handler; the same notice twice in a row is given
// once, since every lookup of a text would otherwise repeat it.
void notify(const std::string& text) {
    std::lock_guard<std::mutex> guard(noticeMutex());
    if (text == lastNotice()) return;
    lastNotice() = text;
    if (noticeHandler()) noticeHandler()(text);
}

// Moves an unreadable hive out of the way under a name that tells when, so that
// nothing the user had is lost, and says so.  False when it could not be moved.
bool keepAside(const std::string& path, size_t line, const std::string& reason) {
    std::string whyNot;
    const std::string aside = moveAsideAsBroken(path, &whyNot);
    std::string text = "the registry hive " + path + " could not be read (";
    if (line) text += "line " + std::to_string(line) + ": ";
    text += reason + "); ";
    text += !aside.empty() ? "kept as " + aside + ", starting a fresh hive"
                           : "it could not be kept aside (" + whyNot + ") and is left as it is";
    notify(text);
    return !aside.empty();
}

}  // namespace

std::string Hive::defaultPath() {
    const char* explicitPath = std::getenv("QUILLON_HIVE");
    if (explicitPath && *explicitPath) return explicitPath;
    return userConfigFile("hive");
}

RegStatus Hive::transact(bool mayWrite, const std::function<bool(RegTree&)>& body,
                         std::string* problem) const {
    std::lock_guard<std::mutex> guard(hiveMutex());
    auto fail = [&](std::string text) {
        text = "the registry hive " + path_ + " " + text;
        if (problem) *problem = text;
        notify(text);
        return RegStatus::Failed;
    };

    // A folder or lock that cannot be made stops only a write: a hive in a folder we
    // may not write is still read, and a writer replaces the file by a rename, so a
    // read without the lock still sees the old or the new file whole.
    const HiveLock lock = HiveLock::take(path_);
    if (!lock.failure().empty()) return fail("cannot be locked (" + lock.failure() + ")");

    // The kept tree, when the file is still the one it came from.
    std::optional<KeptHive>& kept = keptHive();
    const std::optional<FileStamp> stamp = fileStampOf(path_);
    bool brokenInTheWay = false;  // an unreadable hive that could not be moved aside
    if (!(stamp && kept && kept->path == path_ && kept->stamp == *stamp)) {
        kept.reset();
        const FileReadResult file = readRegularFile(path_, kMaxHiveBytes);
        if (file.ok()) {
            HiveParseError error;
            auto parsed = parseHiveText(file.content, &error);
            if (parsed) kept = KeptHive{path_, file.stamp, std::move(*parsed)};
            else brokenInTheWay = !keepAside(path_, error.line, error.reason);
        } else if (file.error == FileReadError::TooLarge) {
            brokenInTheWay = !keepAside(path_, 0, file.reason());
        } else if (file.error != FileReadError::NotFound) {
            return fail("cannot be read: " + file.reason());
        }
    }

    if (!mayWrite) {
        // A look leaves the tree as it is.
        RegTree empty;
        body(kept ? kept->tree : empty);
        return RegStatus::Ok;
    }
    // A change takes the tree; it comes back when nothing changed, or with the
    // written file's stamp.
    RegTree tree;
    std::optional<FileStamp> keptStamp;
    if (kept) {
        tree = std::move(kept->tree);
        keptStamp = kept->stamp;
        kept.reset();
    }
    const bool changed = body(tree);
    if (!changed) {
        if (keptStamp) kept = KeptHive{path_, *keptStamp, std::move(tree)};
        return RegStatus::Ok;
    }
    // Writing over an unreadable hive that could not be kept aside would lose it.
    if (brokenInTheWay) return fail("cannot be written: the unreadable hive is in the way");
    if (!lock.writeRefusal().empty())
        return fail("cannot be written: its lock " + path_ + ".lock cannot be made (" +
                    lock.writeRefusal() + ")");
    const std::string text = serializeHive(tree);
    if (text.size() > kMaxHiveBytes)
        return fail("cannot be written: it would be larger than " +
                    std::to_string(kMaxHiveBytes) + " bytes");
    std::string whyNot;
    if (!replaceFileAtomically(path_, text, &whyNot)) return fail("cannot be written: " + whyNot);
    // The file is ours until the lock is released: its stamp now goes with this tree.
    if (const std::optional<FileStamp> written = fileStampOf(path_))
        kept = KeptHive{path_, *written, std::move(tree)};
    return RegStatus::Ok;
}

RegStatus Hive::update(const std::function<bool(RegTree&)>& change, std::string* problem) {
    return transact(true, change, problem);
}

RegStatus Hive::read(const std::function<void(const RegTree&)>& look) const {
    return transact(
        false,
        [&](RegTree& tree) {
            look(tree);
            return false;
        },
        nullptr);
}

RegStatus Hive::createKey(std::string_view keyPath) {
    if (keyPathProblem(splitKeyPath(keyPath))) return RegStatus::BadKeyPath;
    return update([&](RegTree& tree) {
        bool created = false;
        tree.findOrCreate(keyPath, &created);
        return created;
    });
}

RegStatus Hive::openKey(std::string_view keyPath) const {
    bool found = false;
    const RegStatus s = read([&](const RegTree& tree) { found = tree.find(keyPath) != nullptr; });
    if (s != RegStatus::Ok) return s;
    return found ? RegStatus::Ok : RegStatus::NotFound;
}

RegStatus Hive::queryValue(std::string_view keyPath, std::string_view name, RegValue* out) const {
    RegStatus result = RegStatus::NotFound;
    const RegStatus s = read([&](const RegTree& tree) {
        const RegKeyNode* key = tree.find(keyPath);
        const RegValue* v = key ? key->value(name) : nullptr;
        if (!v) return;
        if (out) *out = *v;
        result = RegStatus::Ok;
    });
    return s == RegStatus::Ok ? result : s;
}

static RegStatus stringOf(RegStatus s, const RegValue& v, std::string* out) {
    if (s != RegStatus::Ok) return s;
    if (!isStringType(v.type)) return RegStatus::WrongType;
    if (out) *out = v.data;
    return RegStatus::Ok;
}

RegStatus Hive::queryString(std::string_view keyPath, std::string_view name,
                            std::string* out) const {
    RegValue v;
    return stringOf(queryValue(keyPath, name, &v), v, out);
}

RegStatus Hive::createKeyAndQueryString(std::string_view keyPath, std::string_view name,
                                        std::string* out) {
    if (keyPathProblem(splitKeyPath(keyPath))) return RegStatus::BadKeyPath;
    RegStatus result = RegStatus::NotFound;
    RegValue found;
    const RegStatus s = update([&](RegTree& tree) {
        bool created = false;
        const RegKeyNode& key = *tree.findOrCreate(keyPath, &created);
        if (const RegValue* v = key.value(name)) {
            found = *v;
            result = RegStatus::Ok;
        }
        return created;
    });
    if (s != RegStatus::Ok) return s;
    return stringOf(result, found, out);
}

RegStatus Hive::enumValues(std::string_view keyPath, std::vector<RegValue>* out) const {
    RegStatus result = RegStatus::NotFound;
    const RegStatus s = read([&](const RegTree& tree) {
        const RegKeyNode* key = tree.find(keyPath);
        if (!key) return;
        if (out) *out = key->values();
        result = RegStatus::Ok;
    });
    return s == RegStatus::Ok ? result : s;
}

RegStatus Hive::setValue(std::string_view keyPath, const RegValue& value) {
    if (keyPathProblem(splitKeyPath(keyPath))) return RegStatus::BadKeyPath;
    return update([&](RegTree& tree) {
        bool created = false;
        RegKeyNode& key = *tree.findOrCreate(keyPath, &created);
        return key.setValue(value) || created;
    });
}

RegStatus Hive::setString(std::string_view keyPath, std::string_view name, std::string_view text) {
    return setValue(keyPath, RegValue{std::string(name), kRegSz, std::string(text)});
}

RegStatus Hive::deleteValue(std::string_view keyPath, std::string_view name) {
    bool removed = false;
    const RegStatus s = update([&](RegTree& tree) {
        RegKeyNode* key = tree.find(keyPath);
        removed = key && key->removeValue(name);
        return removed;
    });
    if (s != RegStatus::Ok) return s;
    return removed ? RegStatus::Ok : RegStatus::NotFound;
}

RegStatus Hive::deleteKey(std::string_view keyPath) {
    bool removed = false;
    const RegStatus s = update([&](RegTree& tree) {
        removed = tree.remove(keyPath);
        return removed;
    });
    if (s != RegStatus::Ok) return s;
    return removed ? RegStatus::Ok : RegStatus::NotFound;
}

void setRegistryNoticeHandler(RegNoticeHandler handler) {
    std::lock_guard<std::mutex> guard(noticeMutex());
    noticeHandler() = std::move(handler);
    lastNotice().clear();
}

// The same on every system: a string value is one of the two string types.
RegStatus regQueryString(RegRoot root, std::string_view keyPath, std::string_view name,
                         std::string* out) {
    RegValue v;
    return stringOf(regQueryValue(root, keyPath, name, &v), v, out);
}

}  // namespace platform
