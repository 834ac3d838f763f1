// The DWARF line table (versions 2 to 5) of an ELF or a PE file.
//
// Bounds convention: every read goes through Cursor, which stops at the end of its span and marks
// itself failed instead; a failed cursor reads zeros, so loops over damaged data end.
#include "platform/debug_lines.hpp"

#include <vector>

namespace platform::lines {

namespace {

struct Cursor {
    std::string_view data;
    std::size_t at = 0;
    bool failed = false;

    bool more() const { return !failed && at < data.size(); }

    void seek(std::uint64_t position) {
        if (position > data.size())
            failed = true;
        else
            at = static_cast<std::size_t>(position);
    }

    std::uint64_t fixed(std::size_t size) {  // little-endian
        if (failed || at > data.size() || size > data.size() - at) {
            failed = true;
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= std::uint64_t(static_cast<unsigned char>(data[at + i])) << (8 * i);
        at += size;
        return value;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(fixed(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(fixed(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(fixed(4)); }
    std::uint64_t u64() { return fixed(8); }

    std::uint64_t uleb() {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t byte = u8();
            if (shift < 64) value |= std::uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0 || failed) return value;
        }
    }
    std::int64_t sleb() {
        std::uint64_t value = 0;
        unsigned shift = 0;
        std::uint8_t byte = 0;
        do {
            byte = u8();
            if (shift < 64) value |= std::uint64_t(byte & 0x7F) << shift;
            shift += 7;
        } while ((byte & 0x80) != 0 && !failed);
        if (shift < 64 && (byte & 0x40) != 0) value |= ~std::uint64_t(0) << shift;
        return static_cast<std::int64_t>(value);
    }
    std::string_view text() {  // zero-terminated
        const std::size_t end = failed ? std::string_view::npos : data.find('\0', at);
        if (end == std::string_view::npos) {
            failed = true;
            return {};
        }
        const std::string_view s = data.substr(at, end - at);
        at = end + 1;
        return s;
    }
    void skip(std::uint64_t n) {
        if (failed || at > data.size() || n > data.size() - at)
            failed = true;
        else
            at += static_cast<std::size_t>(n);
    }
};

// ---- The containers ----------------------------------------------------------------------------

struct Section {
    std::string_view name;
    std::string_view contents;  // empty when the file does not hold it in full, or holds it compressed
                                // (the build keeps the line tables uncompressed: CMakeLists.txt)
};

struct Image {
    std::uint64_t offset_base = 0;  // added to a traceback's offset to give a debug-information address
    std::vector<Section> sections;
};

// ---- PE and COFF: Windows

constexpr std::size_t SYMBOL_SIZE = 18;
constexpr std::size_t SECTION_HEADER_SIZE = 40;
constexpr std::uint16_t PE32_PLUS = 0x20B;

// An 8-byte name field: the name itself, zero-padded, or "/" and the decimal offset of a longer one.
std::string_view short_name(std::string_view field) {
    const std::size_t end = field.find('\0');
    return field.substr(0, end);
}

// A name from the COFF string table, at `offset`; empty when out of range.
std::string_view string_at(std::string_view strings, std::uint64_t offset) {
    Cursor c{strings};
    c.skip(offset);
    const std::string_view s = c.text();
    return c.failed ? std::string_view{} : s;
}

bool read_pe(std::string_view file, Image& image) {
    Cursor c{file};
    if (c.u16() != 0x5A4D) return false;  // "MZ"
    c.seek(0x3C);
    const std::uint32_t pe = c.u32();
    c.seek(pe);
    if (c.u32() != 0x00004550) return false;  // "PE\0\0"
    c.u16();                                  // machine
    const std::uint16_t section_count = c.u16();
    c.u32();  // time stamp
    const std::uint32_t symbol_table = c.u32();
    const std::uint32_t symbol_count = c.u32();
    const std::uint16_t optional_size = c.u16();
    c.u16();  // characteristics
    const std::size_t optional = c.at;
    if (c.u16() != PE32_PLUS) return false;
    c.seek(optional + 24);
    // The debug information speaks of addresses at the preferred image base.
    image.offset_base = c.u64();
    if (c.failed) return false;

    // The long section names (all the debug sections' are) are kept in the string table that
    // follows the symbol records and begins with its own size.
    std::string_view strings;
    if (symbol_table != 0 && symbol_table < file.size()) {
        const std::uint64_t size = std::uint64_t(symbol_count) * SYMBOL_SIZE;
        if (size <= file.size() - symbol_table) {
            Cursor table{file.substr(static_cast<std::size_t>(symbol_table + size))};
            const std::uint32_t strings_size = table.u32();
            if (!table.failed && strings_size <= table.data.size())
                strings = table.data.substr(0, strings_size);
        }
    }

    c.seek(optional + optional_size);
    for (std::uint16_t i = 0; i < section_count && !c.failed; ++i) {
        const std::size_t header = c.at;
        c.skip(SECTION_HEADER_SIZE);
        if (c.failed) return false;
        Cursor h{file.substr(header, SECTION_HEADER_SIZE)};
        Section s;
        s.name = short_name(file.substr(header, 8));
        h.skip(8);
        const std::uint32_t virtual_size = h.u32();
        h.u32();  // address
        const std::uint32_t raw_size = h.u32();
        const std::uint32_t raw_at = h.u32();
        if (!s.name.empty() && s.name[0] == '/') {
            std::uint64_t offset = 0;
            for (const char d : s.name.substr(1)) offset = offset * 10 + std::uint64_t(d - '0');
            s.name = string_at(strings, offset);
        }
        const std::uint32_t size = virtual_size != 0 && virtual_size < raw_size ? virtual_size : raw_size;
        if (raw_at <= file.size() && size <= file.size() - raw_at) s.contents = file.substr(raw_at, size);
        image.sections.push_back(s);
    }
    return true;
}

// ---- ELF: Linux

constexpr std::size_t ELF_SECTION_HEADER_SIZE = 64;
constexpr std::uint32_t SHT_NOBITS = 8;
constexpr std::uint64_t SHF_COMPRESSED = 0x800;

// A 64-bit little-endian ELF file. Its debug information speaks of the addresses it was linked at,
// which are a traceback's offsets: the image base is 0.
bool read_elf(std::string_view file, Image& image) {
    if (file.substr(0, 6) != std::string_view("\x7F"
                                              "ELF\x02\x01",
                                              6))
        return false;
    Cursor c{file};
    c.seek(0x28);
    const std::uint64_t section_table = c.u64();
    c.seek(0x3A);
    const std::uint16_t entry_size = c.u16();
    const std::uint16_t section_count = c.u16();
    const std::uint16_t names_index = c.u16();
    if (c.failed || entry_size < ELF_SECTION_HEADER_SIZE || names_index >= section_count) return false;
    // A file that does not hold its whole section table is damaged.
    if (section_table > file.size() ||
        std::uint64_t(section_count) * entry_size > file.size() - section_table)
        return false;

    struct Header {
        std::uint32_t name;
        std::string_view contents;
    };
    std::vector<Header> headers;
    for (std::uint16_t i = 0; i < section_count; ++i) {
        Cursor h{file};
        h.seek(section_table + std::uint64_t(i) * entry_size);
        const std::uint32_t name = h.u32();
        const std::uint32_t type = h.u32();
        const std::uint64_t flags = h.u64();
        h.u64();  // address
        const std::uint64_t at = h.u64();
        const std::uint64_t size = h.u64();
        if (h.failed) return false;
        Header header{name, {}};
        if (type != SHT_NOBITS && (flags & SHF_COMPRESSED) == 0 && at <= file.size() &&
            size <= file.size() - at)
            header.contents = file.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(size));
        headers.push_back(header);
    }
    const std::string_view names = headers[names_index].contents;
    for (const Header& header : headers)
        image.sections.push_back({string_at(names, header.name), header.contents});
    return true;
}

const Section* section_named(const Image& image, std::string_view name) {
    for (const Section& s : image.sections)
        if (s.name == name) return &s;
    return nullptr;
}

// ---- DWARF line table --------------------------------------------------------------------------

enum : std::uint8_t {
    LNS_COPY = 1,
    LNS_ADVANCE_PC,
    LNS_ADVANCE_LINE,
    LNS_SET_FILE,
    LNS_SET_COLUMN,
    LNS_NEGATE_STMT,
    LNS_SET_BASIC_BLOCK,
    LNS_CONST_ADD_PC,
    LNS_FIXED_ADVANCE_PC,
};
enum : std::uint8_t { LNE_END_SEQUENCE = 1, LNE_SET_ADDRESS, LNE_DEFINE_FILE };
constexpr std::uint64_t LNCT_PATH = 1;

enum : std::uint64_t {
    FORM_BLOCK2 = 0x03,
    FORM_BLOCK4 = 0x04,
    FORM_DATA2 = 0x05,
    FORM_DATA4 = 0x06,
    FORM_DATA8 = 0x07,
    FORM_STRING = 0x08,
    FORM_BLOCK = 0x09,
    FORM_BLOCK1 = 0x0A,
    FORM_DATA1 = 0x0B,
    FORM_SDATA = 0x0D,
    FORM_STRP = 0x0E,
    FORM_UDATA = 0x0F,
    FORM_DATA16 = 0x1E,
    FORM_LINE_STRP = 0x1F,
};

struct Strings {
    std::string_view str;       // .debug_str
    std::string_view line_str;  // .debug_line_str
};

// One attribute value of a directory or file entry: its text when it is a name, else skipped.
// False for a form a line table does not use.
// The form code and the offset size, in the order the line table gives them.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool read_form(Cursor& c, std::uint64_t form, std::size_t offset_size, const Strings& strings,
               std::string_view& text) {
    text = {};
    switch (form) {
        case FORM_STRING:
            text = c.text();
            return true;
        case FORM_STRP:
        case FORM_LINE_STRP: {
            Cursor s{form == FORM_STRP ? strings.str : strings.line_str};
            s.skip(c.fixed(offset_size));
            text = s.text();
            return true;
        }
        case FORM_DATA1:
            c.skip(1);
            return true;
        case FORM_DATA2:
            c.skip(2);
            return true;
        case FORM_DATA4:
            c.skip(4);
            return true;
        case FORM_DATA8:
            c.skip(8);
            return true;
        case FORM_DATA16:
            c.skip(16);
            return true;
        case FORM_UDATA:
            c.uleb();
            return true;
        case FORM_SDATA:
            c.sleb();
            return true;
        case FORM_BLOCK:
            c.skip(c.uleb());
            return true;
        case FORM_BLOCK1:
            c.skip(c.u8());
            return true;
        case FORM_BLOCK2:
            c.skip(c.u16());
            return true;
        case FORM_BLOCK4:
            c.skip(c.u32());
            return true;
        default:
            return false;
    }
}

// The file names of a version 5 header: a format of (content type, form) pairs, then the entries.
bool read_entries(Cursor& c, std::size_t offset_size, const Strings& strings,
                  std::vector<std::string_view>* names) {
    const std::uint8_t format_count = c.u8();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> format;
    for (std::uint8_t i = 0; i < format_count && !c.failed; ++i) {
        const std::uint64_t type = c.uleb();
        format.emplace_back(type, c.uleb());
    }
    const std::uint64_t count = c.uleb();
    for (std::uint64_t i = 0; i < count && !c.failed; ++i) {
        std::string_view path;
        for (const auto& [type, form] : format) {
            std::string_view text;
            if (!read_form(c, form, offset_size, strings, text)) return false;
            if (type == LNCT_PATH) path = text;
        }
        if (names != nullptr) names->push_back(path);
    }
    return !c.failed;
}

std::string base_name(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

struct Row {
    std::uint64_t address = 0;
    std::uint64_t file = 1;
    std::int64_t line = 1;
};

// Runs the line program of one unit; true with `place` filled when a row covers `target`.
bool search_unit(Cursor& unit, const Strings& strings, std::uint64_t target, SourcePlace& place) {
    std::size_t offset_size = 4;
    std::uint64_t length = unit.u32();
    if (length == 0xFFFFFFFF) {
        offset_size = 8;
        length = unit.u64();
    }
    if (unit.failed || length > unit.data.size() - unit.at) {
        unit.failed = true;
        return false;
    }
    Cursor c{unit.data.substr(unit.at, static_cast<std::size_t>(length))};
    unit.at += static_cast<std::size_t>(length);

    const std::uint16_t version = c.u16();
    if (version < 2 || version > 5) return false;
    std::size_t address_size = 8;
    if (version >= 5) {
        address_size = c.u8();
        c.u8();  // segment selector size
    }
    const std::uint64_t header_length = c.fixed(offset_size);
    const std::size_t program = c.at + static_cast<std::size_t>(header_length);
    const std::uint8_t min_length = c.u8();
    if (version >= 4) c.u8();  // operations per instruction: 1 on x86
    c.u8();                    // default is_stmt
    const auto line_base = static_cast<std::int8_t>(c.u8());
    const std::uint8_t line_range = c.u8();
    const std::uint8_t opcode_base = c.u8();
    if (c.failed || line_range == 0 || opcode_base == 0) return false;
    std::vector<std::uint8_t> operand_counts(opcode_base, 0);
    for (std::uint8_t i = 1; i < opcode_base; ++i) operand_counts[i] = c.u8();

    std::vector<std::string_view> files;  // indexed from 0 in version 5, from 1 before
    if (version >= 5) {
        if (!read_entries(c, offset_size, strings, nullptr) || !read_entries(c, offset_size, strings, &files))
            return false;
    } else {
        while (c.more() && !c.text().empty()) {}
        files.emplace_back();  // file numbers start at 1
        for (std::string_view name = c.text(); !name.empty() && !c.failed; name = c.text()) {
            files.push_back(name);
            c.uleb();
            c.uleb();
            c.uleb();
        }
    }
    c.seek(program);
    if (c.failed) return false;

    Row row;
    Row previous;
    bool have_previous = false;
    // The linker leaves the rows of code it discarded (an inline routine kept in another unit) at
    // address 0, where no code of the program lies.
    bool discarded = false;
    const auto emit = [&]() {
        const bool covers = have_previous && !discarded && previous.address <= target && target < row.address;
        if (covers) {
            if (previous.file < files.size()) place.source = base_name(files[previous.file]);
            place.line =
                previous.line > 0 && previous.line < 0x7FFFFFFF ? static_cast<int>(previous.line) : 0;
        }
        previous = row;
        have_previous = true;
        return covers;
    };
    while (c.more()) {
        const std::uint8_t op = c.u8();
        if (op >= opcode_base) {
            const std::uint8_t adjusted = static_cast<std::uint8_t>(op - opcode_base);
            row.address += std::uint64_t(adjusted / line_range) * min_length;
            row.line += line_base + adjusted % line_range;
            if (emit()) return true;
            continue;
        }
        switch (op) {
            case 0: {  // an extended opcode: its length, then the opcode and its operands
                const std::uint64_t size = c.uleb();
                const std::size_t start = c.at;
                const std::uint8_t extended = c.u8();
                if (extended == LNE_END_SEQUENCE) {
                    if (emit()) return true;
                    row = Row{};
                    have_previous = false;
                    discarded = false;
                } else if (extended == LNE_SET_ADDRESS) {
                    row.address = c.fixed(address_size);
                    if (!have_previous && row.address == 0) discarded = true;
                } else if (extended == LNE_DEFINE_FILE && version < 5) {
                    files.push_back(c.text());
                }
                c.seek(start);
                c.skip(size);
                break;
            }
            case LNS_COPY:
                if (emit()) return true;
                break;
            case LNS_ADVANCE_PC:
                row.address += c.uleb() * min_length;
                break;
            case LNS_ADVANCE_LINE:
                row.line += c.sleb();
                break;
            case LNS_SET_FILE:
                row.file = c.uleb();
                break;
            case LNS_CONST_ADD_PC:
                row.address += std::uint64_t((255 - opcode_base) / line_range) * min_length;
                break;
            case LNS_FIXED_ADVANCE_PC:
                row.address += c.u16();
                break;
            default:  // column, flags, ISA and opcodes of later versions: operands skipped
                for (std::uint8_t i = 0; i < operand_counts[op]; ++i) c.uleb();
                break;
        }
    }
    return false;
}

}  // namespace

SourcePlace place_of(std::string_view file, std::uint64_t offset) {
    SourcePlace place;
    Image image;
    if (!read_elf(file, image) && !read_pe(file, image)) return place;
    const Section* lines = section_named(image, ".debug_line");
    if (lines == nullptr) return place;
    Strings strings;
    if (const Section* s = section_named(image, ".debug_str")) strings.str = s->contents;
    if (const Section* s = section_named(image, ".debug_line_str")) strings.line_str = s->contents;
    const std::uint64_t target = image.offset_base + offset;
    Cursor units{lines->contents};
    while (units.more())
        if (search_unit(units, strings, target, place)) return place;
    return SourcePlace{};
}

}  // namespace platform::lines
