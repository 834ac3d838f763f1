// CSV lines and fields. Bounds: every index into `pending` and into a line is checked against its
// size before the byte is read; memchr and find never look past the end they are given.
#include "pycnova/csv.hpp"

#include <algorithm>
#include <cstring>

#include "core/number_token.hpp"
#include "pycnova/ascii.hpp"
#include "pycnova/number.hpp"

namespace pycnova::csv {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xef\xbb\xbf";

static_assert(LINE_LIMIT == 65536, "the text of catalogue::CSV_CUT_LINE names the bound");

// The first line end of `text` from `from` on, or its size.
std::size_t find_line_end(std::string_view text, std::size_t from) {
    const char* const begin = text.data();
    const char* p = begin + from;
    const char* const end = begin + text.size();
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* const limit = lf != nullptr ? lf : end;
    const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(limit - p)));
    return static_cast<std::size_t>((cr != nullptr ? cr : limit) - begin);
}

// The field starting at `from` of `line`; returns where the next field starts (past its comma), or
// npos after the last field.
std::size_t scan_field(std::string_view line, std::size_t from, Field& field, Split& split) {
    std::size_t i = from;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i < line.size() && line[i] == '"') {
        const std::size_t open = i;
        for (++i;; i += 2) {
            i = line.find('"', i);
            if (i == std::string_view::npos) {
                split = {catalogue::CSV_OPEN_QUOTE, open + 1};
                field = {line.substr(from), from + 1};
                return std::string_view::npos;
            }
            if (i + 1 >= line.size() || line[i + 1] != '"') break;  // the closing quote
        }
        for (++i; i < line.size() && is_blank(line[i]);) ++i;
        if (i < line.size() && line[i] != ',') {
            split = {catalogue::CSV_AFTER_QUOTE, i + 1};
            field = {line.substr(from), from + 1};
            return std::string_view::npos;
        }
    } else {
        i = std::min(line.find(',', i), line.size());
    }
    field = {line.substr(from, i - from), from + 1};
    return i < line.size() ? i + 1 : std::string_view::npos;
}

}  // namespace

std::span<char> room(Lines& lines, std::size_t size) {
    const std::size_t kept = lines.size - lines.start;
    if (lines.start > 0 && kept > 0)
        std::memmove(lines.pending.data(), lines.pending.data() + lines.start, kept);
    lines.start = 0;
    lines.size = kept;
    if (lines.pending.size() < kept + size) lines.pending.resize(kept + size);  // grows only
    return {lines.pending.data() + kept, size};
}

void added(Lines& lines, std::size_t count) { lines.size += count; }

void finish(Lines& lines) { lines.ended = true; }

bool next_line(Lines& lines, Line& line) {
    const std::string_view text(lines.pending.data(), lines.size);
    if (!lines.mark_checked) {
        const std::string_view head = text.substr(lines.start, BYTE_ORDER_MARK.size());
        if (!lines.ended && head.size() < BYTE_ORDER_MARK.size() && BYTE_ORDER_MARK.starts_with(head))
            return false;  // not yet known
        lines.mark_checked = true;
        if (head == BYTE_ORDER_MARK) {
            lines.start += BYTE_ORDER_MARK.size();
            lines.consumed += BYTE_ORDER_MARK.size();
        }
    }
    for (;;) {
        if (lines.after_cr && lines.start < lines.size) {
            lines.after_cr = false;
            if (text[lines.start] == '\n') {
                ++lines.start;
                ++lines.consumed;
            }
        }
        if (lines.start == lines.size) return false;
        const std::size_t from = lines.start;
        const std::size_t end = find_line_end(text, from);
        if (lines.skipping) {  // the rest of a cut line, given already
            lines.consumed += std::min(end + 1, lines.size) - from;
            lines.start = std::min(end + 1, lines.size);
            if (end < lines.size) {
                lines.skipping = false;
                lines.after_cr = text[end] == '\r';
            }
            continue;
        }
        const bool whole = end < lines.size;
        if (!whole && !lines.ended && end - from <= lines.limit) return false;
        line.number = ++lines.number;
        line.cut = end - from > lines.limit;
        line.text = text.substr(from, std::min(end - from, lines.limit));
        if (whole) {
            lines.after_cr = text[end] == '\r';
            lines.start = end + 1;
            lines.consumed += end + 1 - from;
        } else {
            lines.skipping = line.cut && !lines.ended;
            lines.start = end;
            lines.consumed += end - from;
        }
        return true;
    }
}

std::size_t next_plain_lines(Lines& lines, std::size_t most, std::string_view& text) {
    text = {};
    if (!lines.mark_checked || lines.after_cr || lines.skipping) return 0;  // next_line decides these
    const char* const begin = lines.pending.data() + lines.start;
    const std::size_t available = std::min(lines.size - lines.start, most);
    const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', available));
    const char* const end = cr != nullptr ? cr : begin + available;  // the lines before a CR
    std::size_t count = 0;
    const char* taken = begin;
    for (const char* lf = nullptr;
         (lf = static_cast<const char*>(std::memchr(taken, '\n', static_cast<std::size_t>(end - taken)))) !=
         nullptr;
         taken = lf + 1) {
        if (static_cast<std::size_t>(lf - taken) > lines.limit) break;
        ++count;
    }
    text = {begin, static_cast<std::size_t>(taken - begin)};
    lines.start += text.size();
    lines.consumed += text.size();
    lines.number += static_cast<std::int64_t>(count);
    return count;
}

Split split_fields(std::string_view line, std::vector<Field>& fields) {
    fields.clear();
    Split split;
    Field field;
    for (std::size_t from = 0; from != std::string_view::npos;) {
        from = scan_field(line, from, field, split);
        fields.push_back(field);
    }
    return split;
}

std::string_view field_value(std::string_view raw, std::string& scratch) {
    while (!raw.empty() && is_blank(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && is_blank(raw.back())) raw.remove_suffix(1);
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return raw;
    scratch.clear();
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        scratch += raw[i];
        if (raw[i] == '"' && i + 2 < raw.size() && raw[i + 1] == '"') ++i;
    }
    return scratch;
}

std::optional<std::string_view> value_at(std::string_view line, std::size_t column, std::string& scratch) {
    Split split;
    Field field;
    std::size_t from = 0;
    for (std::size_t k = 0; k <= column; ++k) {
        if (from == std::string_view::npos) return std::nullopt;  // fewer fields
        from = scan_field(line, from, field, split);
        if (split.fault != 0) return std::nullopt;
    }
    return field_value(field.raw, scratch);
}

bool field_number(std::string_view raw, double& value) {
    // The usual field, a short decimal as it stands, in one pass; blanks and quotes taken off others.
    if (detail::convert_short_decimal(raw, value)) return true;
    std::string scratch;
    return parse_number(field_value(raw, scratch), value);
}

}  // namespace pycnova::csv
