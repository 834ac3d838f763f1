// CSV rows and fields, and numbers in and out.
#include "batch/csv.hpp"

#include <charconv>
#include <cstring>
#include <system_error>

namespace batch {

// A line feed ends the row only after an even number of quotes, so `from` must lie outside a
// quoted field. For `1,"a\nb"\n` the line feed at 4 is passed over, `lines` grows by one and 7 is
// returned. `lines` may have grown even when npos is returned, so a caller that retries with more
// text needs a fresh count.
std::size_t row_end(std::string_view text, std::size_t from, std::size_t& lines) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin + from;
    bool quoted = false;
    for (;;) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (lf == nullptr) return std::string_view::npos;
        // Quotes are met in pairs, except in a field that runs on past this line feed.
        for (const char* q = p;
             (q = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(lf - q)))); ++q)
            quoted = !quoted;
        if (!quoted) return static_cast<std::size_t>(lf - begin);
        ++lines;
        p = lf + 1;
    }
}

// The views point into `row` and last only as long as its bytes. An empty row gives one empty
// field, and `a,b,` gives three.
void split_fields(std::string_view row, std::vector<Field>& fields) {
    fields.clear();
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        // A doubled quote flips the state twice and so leaves it as it was: `"a""b,c",d` splits
        // only at the second comma.
        if (row[i] == '"') quoted = !quoted;
        if (row[i] == ',' && !quoted) {
            fields.push_back({row.substr(start, i - start), start + 1});
            start = i + 1;
        }
    }
    fields.push_back({row.substr(start), start + 1});
}

// Finds one field without building the whole list. Its quote and comma rules must stay the same as
// those of `split_fields`, or column numbers would disagree.
std::string_view field_at(std::string_view row, std::size_t column) {
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    std::size_t start = 0, field = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] == '"') quoted = !quoted;
        if (row[i] == ',' && !quoted) {
            if (field == column) return row.substr(start, i - start);
            ++field;
            start = i + 1;
        }
    }
    // The last field has no comma after it, so it is taken here.
    return field == column ? row.substr(start) : std::string_view{};
}

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

// The result points into `raw`, or into `scratch` when quotes were removed; in that case the next
// use of `scratch` overwrites it.
std::string_view field_value(std::string_view raw, std::string& scratch) {
    const std::string_view text = trimmed(raw);
    // The size test keeps a lone quote from serving as both opening and closing quote.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
    scratch.clear();
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        scratch += text[i];
        // Skips the second quote of a pair, so `"a""b"` gives `a"b`. The bound keeps the closing
        // quote from being taken as half of a pair.
        if (text[i] == '"' && i + 2 < text.size() && text[i + 1] == '"') ++i;
    }
    return scratch;
}

std::string_view value_at(std::string_view row, std::size_t column, std::string& scratch) {
    return field_value(field_at(row, column), scratch);
}

// An empty row is blank too, but `,,` is not.
bool is_blank_row(std::string_view row) { return row.find_first_not_of(" \t\r") == std::string_view::npos; }

// Use `value` only on true: `1.5x` is refused, yet 1.5 has already been stored.
bool field_number(std::string_view raw, double& value) {
    std::string scratch;
    std::string_view text = field_value(raw, scratch);
    // `std::from_chars` does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

void append_shortest(std::string& text, double x) {
    // The longest shortest form of a double takes 24 characters, so the conversion fits and its
    // error code is not consulted.
    char digits[32];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, x).ptr);
}

}  // namespace batch
