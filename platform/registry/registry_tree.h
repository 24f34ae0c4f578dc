// The in-memory form of a hive: a tree of keys, each with its values.  The hive file
// (registry_hive_format.h) is read into a RegTree for every transaction and written
// back from it.
//
// Thread safety: a RegTree is a plain value; the Hive's transactions give each one
// to a single thread.
#pragma once

#include "platform/registry/registry.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// ASCII lower case: how key and value names are compared.
std::string foldRegName(std::string_view name);

// The non-empty components of a backslash-separated key path.
std::vector<std::string_view> splitKeyPath(std::string_view path);

// The limits of a key path.  The registry allows a key name of 255 characters and a
// key tree of 512 levels; the whole path (below the hive's root) is held to 4096
// characters, which no real file comes near and which bounds the hive file, whose
// key lines carry the whole path.  Characters are counted as UTF-8 characters.
inline constexpr size_t kMaxKeyNameChars = 255;
inline constexpr size_t kMaxKeyDepth = 512;
inline constexpr size_t kMaxKeyPathChars = 4096;
// The registry's longest value name, in UTF-16 units (a registry file with a longer
// one is refused whole, rather than stopped half way by the registry).
inline constexpr size_t kMaxValueNameUnits = 16383;

// Why a key path, given as its components, is beyond the limits; nothing when it
// is within them.
std::optional<std::string> keyPathProblem(const std::vector<std::string_view>& parts);

class RegKeyNode {
public:
    explicit RegKeyNode(std::string name = {}) : name_(std::move(name)) {}
    // Copying, comparing and destroying walk the tree with a list of their own, so
    // no depth of keys can exhaust the stack.
    RegKeyNode(const RegKeyNode& other);
    ~RegKeyNode();
    RegKeyNode& operator=(const RegKeyNode&) = delete;
    RegKeyNode(RegKeyNode&&) = default;
    RegKeyNode& operator=(RegKeyNode&&) = default;

    const std::string& name() const { return name_; }

    RegKeyNode* child(std::string_view name);
    const RegKeyNode* child(std::string_view name) const;
    // The child of that name, created (empty) when missing; `created` tells which.
    RegKeyNode& childOrCreate(std::string_view name, bool* created);
    bool removeChild(std::string_view name);
    // Children in the order of their folded names.
    std::vector<const RegKeyNode*> children() const;

    const RegValue* value(std::string_view name) const;
    // Replaces the value of the same name in place, or appends it.  Returns whether
    // anything changed.
    bool setValue(const RegValue& value);
    bool removeValue(std::string_view name);
    const std::vector<RegValue>& values() const { return values_; }

    // Same names, values (in order) and children, recursively.
    bool operator==(const RegKeyNode& other) const;

private:
    std::string name_;
    std::map<std::string, std::unique_ptr<RegKeyNode>> children_;  // by folded name
    std::vector<RegValue> values_;
    // Folded value name -> its place in values_, so that a key with many values is
    // read and filled in time proportional to their number.
    std::unordered_map<std::string, size_t> valueAt_;
};

class RegTree {
public:
    RegKeyNode& root() { return root_; }
    const RegKeyNode& root() const { return root_; }

    RegKeyNode* find(std::string_view path);
    const RegKeyNode* find(std::string_view path) const;
    // The key, created with every missing key above it; `created` tells whether any
    // key was new.  Nothing (and nothing created) for a path beyond the limits.
    RegKeyNode* findOrCreate(std::string_view path, bool* created);
    // Removes the key and everything below it; the root cannot be removed.
    bool remove(std::string_view path);

    bool operator==(const RegTree& other) const { return root_ == other.root_; }

private:
    RegKeyNode root_;
};

}  // namespace platform
