// The registry seen by the program on Windows: the real registry, through the
// registry functions.  Key paths are normalised as everywhere (empty components
// dropped, the limits of registry_tree.h checked) and given to the W functions as
// UTF-16; string values come back as UTF-8 text, every other type as its bytes.
#include "platform/registry/registry.h"

#include "platform/registry/registry_tree.h"
#include "platform/system/win32_text.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// An open key, closed on every path out of its scope.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }
    HKEY* put() { return &key_; }

private:
    HKEY key_ = nullptr;
};

std::string joinedPath(std::string_view keyPath) {
    std::string joined;
    for (std::string_view part : splitKeyPath(keyPath)) {
        if (!joined.empty()) joined += '\\';
        joined += part;
    }
    return joined;
}

// The key that stands for HKEY_CURRENT_USER: the user's hive, or the key of it
// that $QUILLON_REGISTRY_USER_KEY names.
std::string userBase() {
    const char* base = std::getenv("QUILLON_REGISTRY_USER_KEY");
    return base && *base ? joinedPath(base) : std::string();
}

// The path below the system's root key, as the W functions take it.
std::wstring apiPath(RegRoot root, std::string_view keyPath) {
    std::string path = root == RegRoot::CurrentUser ? userBase() : std::string();
    const std::string below = joinedPath(keyPath);
    if (!path.empty() && !below.empty()) path += '\\';
    path += below;
    return wideFromUtf8(path);
}

HKEY rootKey(RegRoot root) {
    return root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

RegStatus statusOf(LONG rc) {
    switch (rc) {
    case ERROR_SUCCESS: return RegStatus::Ok;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return RegStatus::NotFound;
    case ERROR_ACCESS_DENIED: return RegStatus::AccessDenied;
    default: return RegStatus::Failed;
    }
}

bool beyondLimits(std::string_view keyPath) {
    return keyPathProblem(splitKeyPath(keyPath)).has_value();
}

RegStatus open(RegRoot root, std::string_view keyPath, REGSAM access, OpenKey& key) {
    return statusOf(RegOpenKeyExW(rootKey(root), apiPath(root, keyPath).c_str(), 0, access,
                                  key.put()));
}

// Creates the key path of HKEY_CURRENT_USER (HKEY_LOCAL_MACHINE is only opened: it
// is never changed, and a key missing there cannot be made).
RegStatus create(RegRoot root, std::string_view keyPath, REGSAM access, OpenKey& key) {
    if (beyondLimits(keyPath)) return RegStatus::BadKeyPath;
    if (root == RegRoot::LocalMachine) {
        const RegStatus s = open(root, keyPath, access, key);
        return s == RegStatus::NotFound ? RegStatus::AccessDenied : s;
    }
    return statusOf(RegCreateKeyExW(HKEY_CURRENT_USER, apiPath(root, keyPath).c_str(), 0,
                                    nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                    key.put(), nullptr));
}

// A value as the registry holds it, in our form: the text of a string value ends
// at its first NUL (a stored string need not end in one), an odd last byte
// dropped.
RegValue valueFromApi(std::string name, DWORD type, const BYTE* bytes, size_t size) {
    RegValue value{std::move(name), static_cast<uint32_t>(type), {}};
    if (isStringType(type)) {
        std::wstring text;
        for (size_t i = 0; i + 1 < size; i += 2) {
            const auto unit = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
            if (unit == 0) break;
            text.push_back(unit);
        }
        value.data = utf8FromWide(text);
    } else {
        value.data.assign(reinterpret_cast<const char*>(bytes), size);
    }
    return value;
}

// The bytes the registry stores for a value: a string value as UTF-16 with its
// terminating NUL.
std::vector<BYTE> bytesForApi(const RegValue& value) {
    if (!isStringType(value.type)) return std::vector<BYTE>(value.data.begin(), value.data.end());
    const std::wstring text = wideFromUtf8(value.data);
    std::vector<BYTE> bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (wchar_t unit : text) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>((unit >> 8) & 0xFF));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

RegStatus queryOpen(HKEY key, std::string_view name, RegValue* out) {
    const std::wstring wideName = wideFromUtf8(name);
    std::vector<BYTE> data(256);
    DWORD type = 0;
    while (true) {
        DWORD size = static_cast<DWORD>(data.size());
        const LONG rc = RegQueryValueExW(key, wideName.c_str(), nullptr, &type, data.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            // The value may grow again before the next call: ask until it fits.
            data.resize(std::max<size_t>(size, data.size() * 2));
            continue;
        }
        if (rc != ERROR_SUCCESS) return statusOf(rc);
        if (out) *out = valueFromApi(std::string(name), type, data.data(), size);
        return RegStatus::Ok;
    }
}

}  // namespace

RegStatus regCreateKey(RegRoot root, std::string_view keyPath) {
    OpenKey key;
    return create(root, keyPath, KEY_READ, key);
}

RegStatus regOpenKey(RegRoot root, std::string_view keyPath) {
    OpenKey key;
    return open(root, keyPath, KEY_READ, key);
}

RegStatus regQueryValue(RegRoot root, std::string_view keyPath, std::string_view name,
                        RegValue* out) {
    OpenKey key;
    const RegStatus s = open(root, keyPath, KEY_QUERY_VALUE, key);
    return s == RegStatus::Ok ? queryOpen(key.get(), name, out) : s;
}

RegStatus regCreateKeyAndQueryString(RegRoot root, std::string_view keyPath,
                                     std::string_view name, std::string* out) {
    OpenKey key;
    const RegStatus s = create(root, keyPath, KEY_QUERY_VALUE, key);
    if (s != RegStatus::Ok) return s;
    RegValue value;
    const RegStatus q = queryOpen(key.get(), name, &value);
    if (q != RegStatus::Ok) return q;
    if (!isStringType(value.type)) return RegStatus::WrongType;
    if (out) *out = std::move(value.data);
    return RegStatus::Ok;
}

RegStatus regEnumValues(RegRoot root, std::string_view keyPath, std::vector<RegValue>* out) {
    OpenKey key;
    const RegStatus s = open(root, keyPath, KEY_QUERY_VALUE, key);
    if (s != RegStatus::Ok) return s;
    std::vector<RegValue> values;
    std::vector<wchar_t> name(256);
    std::vector<BYTE> data(256);
    for (DWORD index = 0;;) {
        DWORD nameChars = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key.get(), index, name.data(), &nameChars, nullptr, &type,
                                      data.data(), &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc == ERROR_MORE_DATA) {
            // Ask for the longest name and value of the key, then the same index again.
            DWORD maxName = 0, maxData = 0;
            if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, &maxName, &maxData, nullptr, nullptr) != ERROR_SUCCESS)
                return RegStatus::Failed;
            name.resize(std::max<size_t>(maxName + 1, name.size() * 2));
            data.resize(std::max<size_t>(maxData, data.size() * 2));
            continue;
        }
        if (rc != ERROR_SUCCESS) return statusOf(rc);
        values.push_back(valueFromApi(utf8FromWide(std::wstring_view(name.data(), nameChars)),
                                      type, data.data(), size));
        ++index;
    }
    if (out) *out = std::move(values);
    return RegStatus::Ok;
}

RegStatus regSetValue(RegRoot root, std::string_view keyPath, const RegValue& value) {
    if (root == RegRoot::LocalMachine) return RegStatus::AccessDenied;
    OpenKey key;
    const RegStatus s = create(root, keyPath, KEY_SET_VALUE, key);
    if (s != RegStatus::Ok) return s;
    const std::vector<BYTE> bytes = bytesForApi(value);
    return statusOf(RegSetValueExW(key.get(), wideFromUtf8(value.name).c_str(), 0, value.type,
                                   bytes.data(), static_cast<DWORD>(bytes.size())));
}

RegStatus regDeleteValue(RegRoot root, std::string_view keyPath, std::string_view name) {
    if (root == RegRoot::LocalMachine) return RegStatus::AccessDenied;
    OpenKey key;
    const RegStatus s = open(root, keyPath, KEY_SET_VALUE, key);
    if (s != RegStatus::Ok) return s;
    return statusOf(RegDeleteValueW(key.get(), wideFromUtf8(name).c_str()));
}

RegStatus regDeleteKey(RegRoot root, std::string_view keyPath) {
    if (root == RegRoot::LocalMachine) return RegStatus::AccessDenied;
    // The user's hive (or the key standing for it) is never deleted whole.
    if (splitKeyPath(keyPath).empty()) return RegStatus::AccessDenied;
    // RegDeleteTreeW with a subkey deletes the key itself with everything below it.
    return statusOf(RegDeleteTreeW(HKEY_CURRENT_USER, apiPath(root, keyPath).c_str()));
}

}  // namespace platform
