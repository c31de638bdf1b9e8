#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lido {

// Values keyed by note name, iterated in the order the notes were added (a
// note removed and added again moves to the end). Holds a handful of
// sounding notes, so a linear search is the fastest lookup.
template <class V>
class NoteMap {
public:
    using Entry = std::pair<std::string, V>;

    V* find(std::string_view note) {
        auto it = locate(note);
        return it == entries_.end() ? nullptr : &it->second;
    }
    const V* find(std::string_view note) const {
        auto it = std::find_if(entries_.begin(), entries_.end(), [note](const Entry& e) { return e.first == note; });
        return it == entries_.end() ? nullptr : &it->second;
    }
    bool contains(std::string_view note) const { return find(note) != nullptr; }

    // Replaces the value of a note already present, keeping its place.
    V& set(std::string_view note, V value) {
        if (V* existing = find(note)) return *existing = std::move(value);
        entries_.emplace_back(std::string(note), std::move(value));
        return entries_.back().second;
    }

    // Removes the note and hands back its value.
    std::optional<V> take(std::string_view note) {
        auto it = locate(note);
        if (it == entries_.end()) return std::nullopt;
        std::optional<V> value(std::move(it->second));
        entries_.erase(it);
        return value;
    }
    bool erase(std::string_view note) { return take(note).has_value(); }

    std::vector<std::string> notes() const {
        std::vector<std::string> names;
        names.reserve(entries_.size());
        for (const Entry& e : entries_) names.push_back(e.first);
        return names;
    }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    typename std::vector<Entry>::iterator locate(std::string_view note) {
        return std::find_if(entries_.begin(), entries_.end(), [note](const Entry& e) { return e.first == note; });
    }

    std::vector<Entry> entries_;
};

}  // namespace lido
