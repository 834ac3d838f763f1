// Records of the input file: the bytes up to a line feed, read from a byte source in chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "pycnova/error.hpp"

namespace pycnova::detail {

// Why reading stopped. Each value is the catalogue number its report carries.
enum ReadError : int {
    READ_DONE = 0,
    END_OF_FILE = catalogue::END_OF_FILE,            // no record left where one is needed
    READ_FAILED = catalogue::READ_ERROR,             // the source refused a read
    SYNTAX_ERROR = catalogue::SYNTAX_ERROR,          // a token or item breaks the free-form syntax
    CONVERSION_ERROR = catalogue::CONVERSION_ERROR,  // a token that has a number's syntax and no value
    NO_MEMORY = catalogue::NO_BUFFER_MEMORY,         // the record buffer could not grow
};

// Where the bytes come from: the input connection in the program, a buffer in the library.
struct ByteSource {
    // Fills at most `capacity` bytes; returns the count, 0 at the end, -1 when the read failed.
    long (*read)(void* context, char* buffer, std::size_t capacity);
    void* context;
};

// Where a read step stopped with an error: filled by read_step, never read by it.
struct ReadFault {
    std::int64_t line = 0;    // record at fault, from 1; for a missing record, the one after the last
    std::int64_t column = 0;  // byte of the offending item within that record, from 1; 0 for none
    std::string token;        // the offending item as written (at most TOKEN_LIMIT bytes), or empty
    static constexpr std::size_t TOKEN_LIMIT = 64;
};

// The error of catalogue `number` found at `fault`, at `level` of the cast being read (from 1; 0 for
// none), with the `detail` its text alone does not say: the one form of an input's placed error.
[[nodiscard]] inline Error error_at(int number, const ReadFault& fault, std::int32_t level = 0,
                                    std::string detail = {}) {
    Error error = error_of(number, std::move(detail));
    error.line = fault.line;
    error.column = fault.column;
    error.level = level;
    error.token = fault.token;
    return error;
}

// The record reader. A record is the run of bytes before a line feed, without one carriage return
// directly before it; a last line without a line feed is a record too; no byte ends the file early.
struct Records {
    static constexpr std::size_t CHUNK_SIZE = 65536;

    ByteSource source;
    std::string record;             // the current record; its capacity follows the longest record kept
    std::unique_ptr<char[]> chunk;  // chunk_capacity bytes read ahead of the current record
    std::size_t chunk_capacity = CHUNK_SIZE;  // more only while a look-ahead meets a long blank line
    std::size_t chunk_next = 0;
    std::size_t chunk_end = 0;
    bool source_ended = false;
    std::int64_t line = 0;  // records made current or passed over so far
    ReadFault fault;        // the place of the last error of a read step
    // The longest record taken, kept or passed over, in bytes; 0 for no bound. A longer one throws
    // std::bad_alloc as a record buffer that cannot grow does, so that memory stays bounded and a
    // source without line ends ends its read.
    std::size_t record_limit = 0;
};

// Makes the next record current; with `keep` false the record is passed over and not stored.
// Returns READ_DONE, END_OF_FILE when no record is left, or READ_FAILED. A record buffer that cannot
// grow throws std::bad_alloc, which read_levels reports as NO_MEMORY.
[[nodiscard]] int next_record(Records& records, bool keep = true);

// Whether nothing but blanks (space, tab, carriage return) and line feeds is left of the source
// after the current record, reading ahead as far as that takes. Whole blank records read ahead are
// passed over (counted in `line`), as a read step would pass them; the look-ahead holds at most a
// chunk. Returns READ_DONE with the answer in `blank`, or READ_FAILED.
[[nodiscard]] int only_blanks_left(Records& records, bool& blank);

}  // namespace pycnova::detail
