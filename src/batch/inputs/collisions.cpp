// The collision check (collisions.hpp). A cast file's key is not held: the keys of every input and
// result are hashed first, and the keys themselves formed only for the paths whose hashes meet. Both
// go through the one key rule of naming.hpp, so that a collision is never missed by a hash that
// drifted from its key.
#include "batch/inputs/collisions.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "batch/inputs/inputs.hpp"
#include "batch/inputs/naming.hpp"
#include "batch/inputs/walk.hpp"
#include "batch/run/messages.hpp"

namespace batch {

namespace fs = std::filesystem;

namespace {

using platform::NativeText;
using platform::NativeView;

// The key of `folder` on its input or result side, fed to `key` from its root down. By identity, a
// folder whose directory exists has the key of that directory alone, and one that does not is its
// parent's and its name, as root_key forms it for any path: so a folder reached from another root
// (through a link to a directory above it) has the one key of its directory.
template <class Key>
void folder_key(const CastList& list, std::uint32_t folder, bool result, const Keying& current, Key& key) {
    const CastList::Folder& f = list.folders[folder];
    if (current.by_identity && f.parent != CastList::ROOT) {
        NativeText path;
        append_folder(list, folder, result, path);
        if (platform::FileIdentity identity; platform::file_identity(path, identity) == 0) {
            key.add(identity_text(identity));
            return;
        }
        folder_key(list, f.parent, result, current, key);
        key_name(key, name_in(list, f.name, f.length));
        return;
    }
    if (f.parent == CastList::ROOT) {
        const CastList::Root& root = list.roots[f.name];
        key_root(key, fs::path(result ? root.result : root.input), current);
        return;
    }
    folder_key(list, f.parent, result, current, key);
    key_name(key, name_in(list, f.name, f.length));
}

// A path by its key, with the input it belongs to.
struct Key {
    std::string key;
    fs::path input;
    fs::path path;
};

bool by_key(const Key& a, const Key& b) { return a.key < b.key; }

std::string key_text_of_path(const fs::path& path, const Keying& current) {
    KeyText key;
    key_path(key, path, current);
    return std::move(key.text);
}

std::uint64_t hash_of_path(const fs::path& path, const Keying& current) {
    KeyHash key;
    key_path(key, path, current);
    return key.hash;
}

// The path an input file is read from: by its identity, where a link to it leads, since a result
// that replaces the file there loses the input; by its spelling, as named.
fs::path read_from(const fs::path& input, const Keying& keying) {
    if (!keying.by_identity) return input;
    std::error_code error;
    fs::path target = fs::canonical(input, error);
    return error ? input : target;
}

// The check with keys by one rule.
Failure check_keys(const Inputs& inputs, const Keying& current) {
    const CastList& list = inputs.casts;
    // A folder's hash on each side, from its parent's (folders come after their parents); on its
    // input side only where some root's results go elsewhere (--output-dir).
    const bool elsewhere = std::any_of(list.roots.begin(), list.roots.end(),
                                       [](const CastList::Root& r) { return r.input != r.result; });
    std::vector<KeyHash> result_hash(list.folders.size()),
        elsewhere_hash(elsewhere ? list.folders.size() : 0);
    std::vector<char> result_exists(current.by_identity ? list.folders.size() : 0),  // by identity
        elsewhere_exists(current.by_identity && elsewhere ? list.folders.size() : 0);
    const std::vector<KeyHash>& input_hash = elsewhere ? elsewhere_hash : result_hash;
    for (std::size_t f = 0; f < list.folders.size(); ++f) {
        const CastList::Folder& folder = list.folders[f];
        if (current.by_identity) {  // as folder_key forms it, from the parent's where it is not there
            const bool root = folder.parent == CastList::ROOT;
            const auto side = [&](bool result, std::vector<KeyHash>& hash, std::vector<char>& exists) {
                NativeText path;
                append_folder(list, static_cast<std::uint32_t>(f), result, path);
                platform::FileIdentity identity;
                if (root) {
                    key_root(hash[f], fs::path(path), current);
                    exists[f] = platform::file_identity(path, identity) == 0 ? 1 : 0;
                } else if (exists[folder.parent] != 0 && platform::file_identity(path, identity) == 0) {
                    hash[f].add(identity_text(identity));
                    exists[f] = 1;
                } else {
                    key_name(hash[f] = hash[folder.parent], name_in(list, folder.name, folder.length));
                }
            };
            side(true, result_hash, result_exists);
            if (elsewhere) side(false, elsewhere_hash, elsewhere_exists);
            continue;
        }
        if (folder.parent == CastList::ROOT) {
            const CastList::Root& root = list.roots[folder.name];
            key_root(result_hash[f], fs::path(root.result), current);
            if (elsewhere) key_root(elsewhere_hash[f], fs::path(root.input), current);
            continue;
        }
        const NativeView name = name_in(list, folder.name, folder.length);
        key_name(result_hash[f] = result_hash[folder.parent], name);
        if (elsewhere) key_name(elsewhere_hash[f] = elsewhere_hash[folder.parent], name);
    }
    NativeText scratch;
    const auto hashes_of = [&](std::size_t i) {
        const CastList::Cast& cast = list.casts[i];
        const NativeView name = name_in(list, cast.name, cast.length);
        scratch.clear();
        append_result_name(scratch, name);
        KeyHash input = input_hash[cast.folder], result = result_hash[cast.folder];
        key_name(input, name);
        key_name(result, NativeView(scratch));
        return std::pair{input.hash, result.hash};
    };
    std::vector<std::uint64_t> results;
    results.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) results.push_back(hashes_of(i).second);
    for (const Table& t : inputs.tables)
        for (const fs::path* p : {&t.result, &t.tables_dir, &t.velocities})
            if (!p->empty()) results.push_back(hash_of_path(*p, current));
    for (const Grid& g : inputs.grids)
        for (const fs::path* p : {&g.result, &g.velocities})
            if (!p->empty()) results.push_back(hash_of_path(*p, current));
    for (const Produced& p : inputs.cruise)
        for (const fs::path& r : p.results) results.push_back(hash_of_path(r, current));
    std::sort(results.begin(), results.end());
    std::vector<std::uint64_t> suspect;  // a result that may be shared, or may be an input
    for (std::size_t i = 1; i < results.size(); ++i)
        if (results[i] == results[i - 1]) suspect.push_back(results[i]);
    const auto is_result = [&](std::uint64_t hash) {
        return std::binary_search(results.begin(), results.end(), hash);
    };
    for (std::size_t i = 0; i < list.size(); ++i)
        if (const std::uint64_t hash = hashes_of(i).first; is_result(hash)) suspect.push_back(hash);
    for (const Table& t : inputs.tables)
        if (const std::uint64_t hash = hash_of_path(read_from(t.input, current), current); is_result(hash))
            suspect.push_back(hash);
    for (const Grid& g : inputs.grids)
        if (const std::uint64_t hash = hash_of_path(read_from(g.input, current), current); is_result(hash))
            suspect.push_back(hash);
    for (const Produced& p : inputs.cruise)
        if (const std::uint64_t hash = hash_of_path(read_from(p.input, current), current); is_result(hash))
            suspect.push_back(hash);
    results = {};
    std::sort(suspect.begin(), suspect.end());
    if (suspect.empty() && inputs.tables.empty() && inputs.grids.empty() && inputs.cruise.empty()) return {};

    const auto is_suspect = [&](std::uint64_t hash) {
        return std::binary_search(suspect.begin(), suspect.end(), hash);
    };
    std::vector<Key> input_keys, result_keys;
    NativeText input, result;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto [in, out] = hashes_of(i);
        if (!is_suspect(in) && !is_suspect(out)) continue;
        const CastList::Cast& cast = list.casts[i];
        const NativeView name = name_in(list, cast.name, cast.length);
        KeyText input_key, result_key;
        folder_key(list, cast.folder, false, current, input_key);
        key_name(input_key, name);
        folder_key(list, cast.folder, true, current, result_key);
        scratch.clear();
        append_result_name(scratch, name);
        key_name(result_key, NativeView(scratch));
        cast_paths(list, i, input, result);
        input_keys.push_back({std::move(input_key.text), input, input});
        result_keys.push_back({std::move(result_key.text), input, result});
    }
    for (const Table& t : inputs.tables) {
        input_keys.push_back({key_text_of_path(read_from(t.input, current), current), t.input, t.input});
        for (const fs::path* p : {&t.result, &t.tables_dir, &t.velocities})
            if (!p->empty()) result_keys.push_back({key_text_of_path(*p, current), t.input, *p});
    }
    for (const Grid& g : inputs.grids) {
        input_keys.push_back({key_text_of_path(read_from(g.input, current), current), g.input, g.input});
        for (const fs::path* p : {&g.result, &g.velocities})
            if (!p->empty()) result_keys.push_back({key_text_of_path(*p, current), g.input, *p});
    }
    for (const Produced& p : inputs.cruise) {
        input_keys.push_back({key_text_of_path(read_from(p.input, current), current), p.input, p.input});
        for (const fs::path& r : p.results) result_keys.push_back({key_text_of_path(r, current), p.input, r});
    }
    std::stable_sort(input_keys.begin(), input_keys.end(), by_key);
    std::stable_sort(result_keys.begin(), result_keys.end(), by_key);
    for (std::size_t i = 1; i < result_keys.size(); ++i)
        if (result_keys[i].key == result_keys[i - 1].key)
            return refusal(shown(result_keys[i - 1].input) + " and " + shown(result_keys[i].input) +
                           " would both write " + shown(result_keys[i].path));
    for (const Key& r : result_keys) {
        const auto it = std::lower_bound(input_keys.begin(), input_keys.end(), r, by_key);
        if (it != input_keys.end() && it->key == r.key)
            return refusal("the result of " + shown(r.input) + " would replace the input " +
                           shown(it->input));
    }
    return {};
}

}  // namespace

// By spelling first, whose refusals name what the user typed alike on every system, then by the
// files' identity, which no link and no other spelling of a directory escapes.
Failure check_collisions(const Inputs& inputs, const fs::path& current) {
    if (Failure refused = check_keys(inputs, {current, false})) return refused;
    return check_keys(inputs, {current, true});
}

}  // namespace batch
