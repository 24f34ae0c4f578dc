// Keys and values of a hive in memory.  Names are looked up by their ASCII-folded
// form, as the registry compares them, and keep their original spelling.
#include "platform/registry/registry_tree.h"

#include <algorithm>

namespace platform {

// Keeps a hive's keys as nodes that own their children through a map, with path operations on top.
// A path is split into components and each step looks up one child by its folded name. Values sit
// in a vector that preserves their order, while a second map leads from folded name to index;
// adding and removing must keep the two in step. Limits are checked by findOrCreate, not by the
// nodes, so code that creates children directly on a node has to call keyPathProblem first.
std::string foldRegName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string_view> splitKeyPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

namespace {

size_t utf8Chars(std::string_view s) {
    // Every byte but the continuation bytes 10xxxxxx starts a character.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

std::optional<std::string> keyPathProblem(const std::vector<std::string_view>& parts) {
    if (parts.size() > kMaxKeyDepth)
        return "key deeper than " + std::to_string(kMaxKeyDepth) + " levels";
    size_t total = 0;
    for (std::string_view part : parts) {
        const size_t chars = utf8Chars(part);
        if (chars > kMaxKeyNameChars)
            return "key name longer than " + std::to_string(kMaxKeyNameChars) + " characters";
        // Counts one separator between names: Software and Quillon make 8 + 1 + 7 = 16. A total of
        // exactly the limit is still accepted.
        total += chars + (total ? 1 : 0);
    }
    if (total > kMaxKeyPathChars)
        return "key path longer than " + std::to_string(kMaxKeyPathChars) + " characters";
    return std::nullopt;
}

// The index can be copied as it is because it holds places in values_, not pointers to the values.
RegKeyNode::RegKeyNode(const RegKeyNode& other)
    : name_(other.name_), values_(other.values_), valueAt_(other.valueAt_) {
    // Pairs of (copy, original) whose children are still to be copied.
    std::vector<std::pair<RegKeyNode*, const RegKeyNode*>> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [copy, original] = pending.back();
        pending.pop_back();
        for (const auto& [folded, node] : original->children_) {
            auto child = std::make_unique<RegKeyNode>(node->name_);
            child->values_ = node->values_;
            child->valueAt_ = node->valueAt_;
            // The raw pointer has to be taken before the child is moved into the map; the node
            // itself stays at the same address.
            pending.emplace_back(child.get(), node.get());
            copy->children_.emplace(folded, std::move(child));
        }
    }
}

RegKeyNode::~RegKeyNode() {
    // Each node is emptied of its children before it goes, so no destructor nests.
    std::vector<std::unique_ptr<RegKeyNode>> pending;
    for (auto& [folded, node] : children_) pending.push_back(std::move(node));
    children_.clear();
    while (!pending.empty()) {
        std::unique_ptr<RegKeyNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& [folded, child] : node->children_) pending.push_back(std::move(child));
        // The moves leave null pointers in the map. Without this clear, the destructor of this
        // node would collect them and dereference them.
        node->children_.clear();
    }
}

RegKeyNode* RegKeyNode::child(std::string_view name) {
    auto it = children_.find(foldRegName(name));
    return it == children_.end() ? nullptr : it->second.get();
}

const RegKeyNode* RegKeyNode::child(std::string_view name) const {
    auto it = children_.find(foldRegName(name));
    return it == children_.end() ? nullptr : it->second.get();
}

// An existing child keeps its first spelling: asking for SOFTWARE after Software returns the same
// node, still named Software. A new entry starts as a null pointer and is filled on the next line.
RegKeyNode& RegKeyNode::childOrCreate(std::string_view name, bool* created) {
    auto [it, inserted] = children_.try_emplace(foldRegName(name));
    if (inserted) it->second = std::make_unique<RegKeyNode>(std::string(name));
    if (created) *created = inserted;
    return *it->second;
}

// Destroys the whole subtree, so pointers to any node in it become invalid.
bool RegKeyNode::removeChild(std::string_view name) {
    return children_.erase(foldRegName(name)) > 0;
}

std::vector<const RegKeyNode*> RegKeyNode::children() const {
    std::vector<const RegKeyNode*> out;
    out.reserve(children_.size());
    for (const auto& [folded, node] : children_) out.push_back(node.get());
    return out;
}

// The pointer leads into values_, so it may dangle once setValue appends or removeValue erases.
const RegValue* RegKeyNode::value(std::string_view name) const {
    auto it = valueAt_.find(foldRegName(name));
    return it == valueAt_.end() ? nullptr : &values_[it->second];
}

bool RegKeyNode::setValue(const RegValue& value) {
    // The size before the append is the place the new value will take; for an existing name it is
    // ignored.
    auto [it, inserted] = valueAt_.try_emplace(foldRegName(value.name), values_.size());
    if (inserted) {
        values_.push_back(value);
        return true;
    }
    // The registry keeps the first spelling of a value's name.
    RegValue& v = values_[it->second];
    if (v.type == value.type && v.data == value.data) return false;
    v.type = value.type;
    v.data = value.data;
    return true;
}

bool RegKeyNode::removeValue(std::string_view name) {
    auto it = valueAt_.find(foldRegName(name));
    if (it == valueAt_.end()) return false;
    // Copied out first, because erasing the entry invalidates the iterator.
    const size_t at = it->second;
    valueAt_.erase(it);
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(at));
    // Values behind the gap have moved down by one. Removing place 1 of 0, 1, 2 leaves the last
    // value at place 1, so its entry must follow.
    for (auto& [folded, place] : valueAt_)
        if (place > at) --place;
    return true;
}

bool RegKeyNode::operator==(const RegKeyNode& other) const {
    std::vector<std::pair<const RegKeyNode*, const RegKeyNode*>> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        // Names are compared exactly, so keys that differ only in case are unequal though their
        // folded names match. The equal child counts also let the loop below advance both
        // iterators while testing one.
        if (x->name_ != y->name_ || x->values_ != y->values_ ||
            x->children_.size() != y->children_.size())
            return false;
        auto a = x->children_.begin();
        auto b = y->children_.begin();
        for (; a != x->children_.end(); ++a, ++b) {
            if (a->first != b->first) return false;
            pending.emplace_back(a->second.get(), b->second.get());
        }
    }
    return true;
}

// Returns the root for a path without components, and null at the first missing key.
RegKeyNode* RegTree::find(std::string_view path) {
    RegKeyNode* node = &root_;
    for (std::string_view part : splitKeyPath(path)) {
        node = node->child(part);
        if (!node) return nullptr;
    }
    return node;
}

const RegKeyNode* RegTree::find(std::string_view path) const {
    const RegKeyNode* node = &root_;
    for (std::string_view part : splitKeyPath(path)) {
        node = node->child(part);
        if (!node) return nullptr;
    }
    return node;
}

RegKeyNode* RegTree::findOrCreate(std::string_view path, bool* created) {
    if (created) *created = false;
    const auto parts = splitKeyPath(path);
    // Checked before the walk, so a refused path leaves no partly created keys; created has
    // already been set to false by then.
    if (keyPathProblem(parts)) return nullptr;
    bool any = false;
    RegKeyNode* node = &root_;
    for (std::string_view part : parts) {
        bool made = false;
        node = &node->childOrCreate(part, &made);
        any = any || made;
    }
    if (created) *created = any;
    return node;
}

bool RegTree::remove(std::string_view path) {
    const auto parts = splitKeyPath(path);
    // Also covers a path made only of backslashes, and guarantees that parts.back() exists.
    if (parts.empty()) return false;
    RegKeyNode* parent = &root_;
    // Stops one component short, at the parent, because the parent's map owns the node to be
    // removed.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = parent->child(parts[i]);
        if (!parent) return false;
    }
    return parent->removeChild(parts.back());
}

}  // namespace platform
