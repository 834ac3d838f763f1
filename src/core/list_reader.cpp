// Free-form input items, read by a small recursive descent over one look-ahead character.
//
//   read_step   := record item{targets}          (the rest of the last record is left unread)
//   item        := blanks ( "," | value )        (the comma rule decides null or separator)
//   value       := "/" | quoted | truth | ")" | token
//   token       := number | count "*" ( blank | "," | end of record | value )
#include "core/list_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/number_token.hpp"
#include "pycnova/ascii.hpp"

namespace pycnova::detail {

namespace {

constexpr int END_OF_RECORD = -1;
constexpr std::size_t QUOTED_TEXT_LIMIT = 2049;  // longest quoted text accepted [characters]

// The nearest non-blank character consumed in this step, which decides what a comma is.
enum class Before { nothing, comma, other };

// The reader of one step. `c` is always the byte at `pos` of the current record, or END_OF_RECORD
// once `pos` has reached its end; nextc never moves past the end, so no access reads outside it.
struct Reader {
    Records& records;
    std::size_t pos = 0;
    int c = END_OF_RECORD;
    Before before = Before::nothing;
    std::int64_t item_line = 0;  // record of the item being read, for the place of an error
    std::size_t item_pos = 0;    // its first byte in that record
};

enum class Kind { value, null, slash };

struct Item {
    Kind kind = Kind::null;
    double value = 0;
    std::int64_t count = 1;  // targets the item applies to; 1 or less means one
};

void load(Reader& r) {
    const std::string& record = r.records.record;
    r.c = r.pos < record.size() ? static_cast<unsigned char>(record[r.pos]) : END_OF_RECORD;
}

void nextc(Reader& r) {
    if (r.pos < r.records.record.size()) ++r.pos;
    load(r);
}

// The character after the look-ahead, or END_OF_RECORD.
int peek(const Reader& r) {
    const std::string& record = r.records.record;
    return r.pos + 1 < record.size() ? static_cast<unsigned char>(record[r.pos + 1]) : END_OF_RECORD;
}

int new_record(Reader& r) {
    if (const int error = next_record(r.records)) return error;
    r.pos = 0;
    load(r);
    return READ_DONE;
}

bool is_truth_letter(int c) { return c == 'T' || c == 'F' || c == 't' || c == 'f'; }

// Skips blanks, passing over the end of every record that is blank or empty.
int skip_blanks(Reader& r) {
    for (;;) {
        const std::string& record = r.records.record;
        while (r.pos < record.size() && is_blank_or_cr(record[r.pos])) ++r.pos;
        load(r);
        if (r.c != END_OF_RECORD) return READ_DONE;
        if (const int error = new_record(r)) return error;
    }
}

// The item that starts at `pos` of `record` as written, for an error's place: quoted text to its
// closing quote or the end of the record, anything else to the next blank, separator or slash.
std::string token_at(std::string_view record, std::size_t pos) {
    const std::string_view rest = record.substr(std::min(pos, record.size()));
    std::size_t length = 0;
    if (rest.empty()) return {};
    if (rest[0] == '\'' || rest[0] == '"') {
        length = 1;  // through the closing quote; a doubled quote stands inside
        while (length < rest.size()) {
            if (rest[length++] != rest[0]) continue;
            if (length == rest.size() || rest[length] != rest[0]) break;
            ++length;
        }
    } else if (rest[0] == '/' || rest[0] == ')') {
        length = 1;
    } else {
        length = std::min(rest.find_first_of(" \t\r,/"), rest.size());
    }
    return std::string(rest.substr(0, std::min(length, ReadFault::TOKEN_LIMIT)));
}

// Quoted text up to its matching quote, a doubled quote standing for one; it may run on over
// records. It never gives a number: closed it is a conversion error, left open a syntax error.
int quoted_text(Reader& r) {
    const int quote = r.c;
    // The text may run on past this record, which is gone by the time the error is placed.
    r.records.fault.token = token_at(r.records.record, r.pos);
    std::size_t length = 0;
    nextc(r);
    for (;;) {
        if (r.c == END_OF_RECORD) {
            const int error = new_record(r);
            if (error == END_OF_FILE) return SYNTAX_ERROR;
            if (error != READ_DONE) return error;
            continue;
        }
        if (r.c == quote) {
            nextc(r);
            if (r.c != quote) return CONVERSION_ERROR;
        }
        if (++length > QUOTED_TEXT_LIMIT) return SYNTAX_ERROR;
        nextc(r);
    }
}

int value_item(Reader& r, Item& item, bool after_count);

// A number token, or a repeat count followed by its value or by null values.
int token_item(Reader& r, Item& item, bool after_count) {
    const std::string_view rest = std::string_view(r.records.record).substr(r.pos);
    TokenScan scan;
    if (scan_short_decimal(rest, scan, item.value)) {
        r.pos += scan.length;
        load(r);
        r.before = Before::other;
        item.kind = Kind::value;
        return READ_DONE;
    }
    if (const int error = scan_number(rest, scan)) return error;
    const std::string_view token = rest.substr(0, scan.length);
    r.pos += scan.length;
    load(r);
    r.before = Before::other;
    if (!scan.repeat) {
        item.kind = Kind::value;
        return convert_number(token, item.value);
    }
    if (after_count) return SYNTAX_ERROR;  // "2*3*4": a count cannot be the value of another
    if (const int error = convert_count(token, item.count)) return error;
    nextc(r);  // the asterisk
    if (r.c == ' ' || r.c == '\t' || r.c == ',') {
        if (r.c == ',') r.before = Before::comma;
        nextc(r);
        item.kind = Kind::null;
        return READ_DONE;
    }
    if (r.c == END_OF_RECORD) {
        item.kind = Kind::null;
        return READ_DONE;
    }
    return value_item(r, item, true);
}

// The item that starts at the look-ahead, which is neither a blank nor a comma.
int value_item(Reader& r, Item& item, bool after_count) {
    switch (r.c) {
        case '/':
            item.kind = Kind::slash;
            return READ_DONE;
        case '\'':
        case '"':
            return quoted_text(r);
        case ')':
            return SYNTAX_ERROR;
        case '.':
            if (is_truth_letter(peek(r))) return CONVERSION_ERROR;  // ".true."
            break;
        default:
            if (is_truth_letter(r.c)) return CONVERSION_ERROR;
            break;
    }
    return token_item(r, item, after_count);
}

// The next item of the step. A comma is a null value when nothing but blanks, line ends and other
// commas stand before it in this step; after anything else it is a separator and is passed over.
int next_item(Reader& r, Item& item) {
    item = {};
    for (;;) {
        if (const int error = skip_blanks(r)) return error;
        r.item_line = r.records.line;
        r.item_pos = r.pos;
        if (r.c != ',') return value_item(r, item, false);
        nextc(r);
        const bool null = r.before != Before::other;
        r.before = Before::comma;
        if (null) return READ_DONE;
    }
}

// Records where the step stopped: a missing or unreadable record after the last one read, or the
// item at fault.
int fail(Reader& r, int error) {
    ReadFault& fault = r.records.fault;
    if (error == END_OF_FILE || error == READ_FAILED) {
        fault = {r.records.line + 1, 0, {}};
        return error;
    }
    if (r.records.line == r.item_line) fault.token = token_at(r.records.record, r.item_pos);
    fault.line = r.item_line;
    fault.column = static_cast<std::int64_t>(r.item_pos) + 1;
    return error;
}

}  // namespace

int read_step(Records& records, std::span<double* const> targets) {
    Reader r{records};
    if (targets.empty()) {
        const int error = next_record(records, false);
        return error ? fail(r, error) : READ_DONE;
    }
    if (const int error = new_record(r)) return fail(r, error);
    Item item;
    std::int64_t pending = 0;  // targets the current item still applies to
    for (double* const target : targets) {
        if (pending == 0) {
            if (const int error = next_item(r, item)) return fail(r, error);
            if (item.kind == Kind::slash) return READ_DONE;
            pending = std::max<std::int64_t>(item.count, 1);
        }
        --pending;
        if (item.kind == Kind::value) *target = item.value;
    }
    return READ_DONE;
}

}  // namespace pycnova::detail
