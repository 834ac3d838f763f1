// The walk of a directory argument (see walk.hpp), with the platform's own directory listing.
#include "batch/inputs/walk.hpp"

#include <algorithm>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/inputs/inputs.hpp"
#include "batch/inputs/kinds.hpp"
#include "batch/inputs/naming.hpp"
#include "batch/run/messages.hpp"
#include "platform/platform.hpp"

namespace batch {

namespace fs = std::filesystem;

namespace {

using platform::NativeText;
using platform::NativeView;

struct Walk {
    CastList& list;
    std::string problems;  // a line for each directory or entry passed over for a failure

    struct Entry {
        std::uint32_t offset, length;  // the name in `Listing::names`, without the separator added
        bool directory;
    };
    struct Listing {
        NativeText names;  // each name, a directory's followed by a separator
        std::vector<Entry> entries;
        std::vector<Entry> broken;              // links named as inputs that lead nowhere
        InputKind kind = InputKind::cast_file;  // the files it takes
        bool descend = true;                    // whether it takes directories, to walk them
    };
    std::deque<Listing> listings;  // one per depth, kept for its room; a deque keeps them in place
};

void collect(NativeView name, platform::EntryKind kind, void* context) {
    auto& listing = *static_cast<Walk::Listing*>(context);
    if (is_hidden(name)) return;
    const bool directory = listing.descend && kind == platform::EntryKind::directory;
    const bool taken =
        (kind == platform::EntryKind::file || kind == platform::EntryKind::broken) &&
        (listing.kind == InputKind::cast_file ? is_cast_name(name) : kind_of_name(name) == listing.kind);
    if (!directory && !taken) return;
    const auto offset = static_cast<std::uint32_t>(listing.names.size());
    listing.names.append(name);
    if (directory) listing.names += platform::native_separator;
    const Walk::Entry entry{offset, static_cast<std::uint32_t>(name.size()), directory};
    (kind == platform::EntryKind::broken ? listing.broken : listing.entries).push_back(entry);
}

void add_problem(Walk& w, const NativeText& path, const std::string& reason) {
    w.problems += shown(fs::path(path)) + ": " + reason + "\n";
}

// Lists `directory` into `listing`, sorted; one that cannot be listed is named and left empty.
void list_sorted(Walk& w, const NativeText& directory, Walk::Listing& listing) {
    listing.names.clear();
    listing.entries.clear();
    listing.broken.clear();
    if (const int code = platform::list_directory(directory, collect, &listing); code != 0) {
        add_problem(w, directory, "cannot be listed: " + std::system_category().message(code));
        listing.entries.clear();
        listing.broken.clear();
        return;
    }
    NativeText path;
    for (const Walk::Entry& e : listing.broken) {
        path = directory;
        append_component(path, NativeView(listing.names).substr(e.offset, e.length));
        add_problem(w, path, "a link that leads nowhere, passed over");
    }
    const auto key = [&](const Walk::Entry& e) {
        return NativeView(listing.names).substr(e.offset, e.length + (e.directory ? 1 : 0));
    };
    std::sort(listing.entries.begin(), listing.entries.end(),
              [&](const Walk::Entry& a, const Walk::Entry& b) { return key(a) < key(b); });
}

void walk(Walk& w, std::uint32_t folder, const NativeText& directory, std::size_t depth);

// The entries [first, last) of `listing`, which lists `directory`, the folder `folder`: its cast
// files, and its directories with everything below them.
void walk_entries(Walk& w, std::uint32_t folder, const NativeText& directory, const Walk::Listing& listing,
                  std::size_t first, std::size_t last, std::size_t depth) {
    CastList& list = w.list;
    NativeText path;
    for (std::size_t k = first; k < last; ++k) {
        const Walk::Entry& e = listing.entries[k];
        const NativeView name = NativeView(listing.names).substr(e.offset, e.length);
        if (!e.directory) {
            // The names of cast files repeat from directory to directory: kept once while they do.
            auto offset = static_cast<std::uint32_t>(list.names.size());
            if (!list.casts.empty() &&
                name_in(list, list.casts.back().name, list.casts.back().length) == name)
                offset = list.casts.back().name;
            else
                list.names.append(name);
            list.casts.push_back({folder, offset, e.length});
            continue;
        }
        const auto child = static_cast<std::uint32_t>(list.folders.size());
        list.folders.push_back({folder, static_cast<std::uint32_t>(list.names.size()), e.length});
        list.names.append(name);
        path = directory;
        append_component(path, name);
        walk(w, child, path, depth + 1);
    }
}

void walk(Walk& w, std::uint32_t folder, const NativeText& directory, std::size_t depth) {
    if (w.listings.size() <= depth) w.listings.resize(depth + 1);
    Walk::Listing& listing = w.listings[depth];
    list_sorted(w, directory, listing);
    walk_entries(w, folder, directory, listing, 0, listing.entries.size(), depth);
}

// In a piece of a walk, the folder the piece hangs on.
constexpr std::uint32_t TOP = CastList::ROOT - 1;

// Appends `piece`, walked under TOP, to `list` under `top`.
void append_piece(CastList& list, const CastList& piece, std::uint32_t top) {
    const auto folders = static_cast<std::uint32_t>(list.folders.size());
    const auto names = static_cast<std::uint32_t>(list.names.size());
    const auto place = [&](std::uint32_t folder) { return folder == TOP ? top : folder + folders; };
    for (const CastList::Folder& f : piece.folders)
        list.folders.push_back({place(f.parent), f.name + names, f.length});
    for (const CastList::Cast& c : piece.casts)
        list.casts.push_back({place(c.folder), c.name + names, c.length});
    list.names += piece.names;
}

}  // namespace

// Below its own listing the directory is cut into as many pieces as there are jobs, at least
// PIECE_ENTRIES of its entries each, walked at once by threads of their own and joined in order:
// listing a directory is a few system calls that wait on the file system, and a tree of a directory
// per cast has as many as casts. A piece the system gives no thread for is walked here afterwards.
void walk_tree(CastList& list, std::uint32_t root, const NativeText& directory, unsigned jobs,
               std::string& problems) {
    constexpr std::size_t PIECE_ENTRIES = 64;
    Walk top{list, {}, {}};
    Walk::Listing listing;
    list_sorted(top, directory, listing);
    problems += top.problems;
    const std::size_t n = listing.entries.size();
    const std::size_t count = std::clamp<std::size_t>(n / PIECE_ENTRIES, 1, std::max(jobs, 1u));
    if (count == 1) {
        top.problems.clear();
        walk_entries(top, root, directory, listing, 0, n, 0);
        problems += top.problems;
        return;
    }
    std::vector<CastList> pieces(count);
    std::vector<Walk> walks;
    walks.reserve(count);
    for (CastList& piece : pieces) walks.push_back({piece, {}, {}});
    const auto walk_piece = [&](std::size_t k) {
        walk_entries(walks[k], TOP, directory, listing, n * k / count, n * (k + 1) / count, 0);
    };
    {
        std::vector<std::jthread> threads;
        std::size_t started = 0;
        try {
            for (; started < count; ++started) threads.emplace_back(walk_piece, started);
        } catch (const std::system_error&) {  // no thread for the rest: walked on this one
        }
        for (std::size_t k = started; k < count; ++k) walk_piece(k);
    }
    listing = {};
    std::size_t folders = list.folders.size(), casts = list.casts.size(), names = list.names.size();
    for (std::size_t k = 0; k < count; ++k) {
        problems += walks[k].problems;
        folders += pieces[k].folders.size();
        casts += pieces[k].casts.size();
        names += pieces[k].names.size();
    }
    list.folders.reserve(folders);  // the room the pieces need, and no more
    list.casts.reserve(casts);
    list.names.reserve(names);
    for (CastList& piece : pieces) {
        append_piece(list, piece, root);
        piece = {};
    }
}

std::vector<NativeText> list_files(const NativeText& directory, InputKind kind, std::string& problems) {
    CastList unused{};
    Walk w{unused, {}, {}};
    Walk::Listing listing;
    listing.kind = kind;
    listing.descend = false;
    list_sorted(w, directory, listing);
    problems += w.problems;
    std::vector<NativeText> files;
    files.reserve(listing.entries.size());
    for (const Walk::Entry& e : listing.entries) {
        NativeText path = directory;
        append_component(path, NativeView(listing.names).substr(e.offset, e.length));
        files.push_back(std::move(path));
    }
    return files;
}

std::uint32_t add_root(CastList& list, NativeText input, NativeText result) {
    list.roots.push_back({std::move(input), std::move(result)});
    const auto folder = static_cast<std::uint32_t>(list.folders.size());
    list.folders.push_back({CastList::ROOT, static_cast<std::uint32_t>(list.roots.size() - 1), 0});
    return folder;
}

void append_folder(const CastList& list, std::uint32_t folder, bool result, NativeText& path) {
    const CastList::Folder& f = list.folders[folder];
    if (f.parent == CastList::ROOT) {
        const CastList::Root& root = list.roots[f.name];
        path = result ? root.result : root.input;
        return;
    }
    append_folder(list, f.parent, result, path);
    append_component(path, name_in(list, f.name, f.length));
}

}  // namespace batch
