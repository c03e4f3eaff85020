// embed: turns Lua sources into the executable's built-in script table.
//
//   embed <output.cpp> <manifest>
//
// Each manifest line is "name<TAB>path" or "name<TAB>path<TAB>addition": the
// module `name` gets the text of `path`; with an addition, the text runs as a
// function whose result is `_M` for the addition, which must return it.
// Fails on a duplicate name, an unreadable file or a zero byte in a source.
//
// Each module is stored as the bytecode of the engine this tool is linked
// with (the executable's own, run through the cross-compiling emulator when
// there is one), compiled under the bare module name and dumped with its
// line information, so require skips the compile and errors and tracebacks
// read as from the source.  A source that does not compile is stored as
// text, warned of here, and its require raises the compiler's message as
// before.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <lua.hpp>

namespace {

struct Row {
  std::string name;
  std::string source;
  std::string bytecode;  // empty when the source does not compile
};

int append_chunk(lua_State *, const void *p, size_t size, void *out) {
  static_cast<std::string *>(out)->append(static_cast<const char *>(p), size);
  return 0;
}

// The bytecode of `row`, or false with the compiler's message in `error`.
bool compile(lua_State *L, Row &row, std::string *error) {
  if (luaL_loadbuffer(L, row.source.data(), row.source.size(), row.name.c_str()) != 0) {
    *error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return false;
  }
  lua_dump(L, append_chunk, &row.bytecode);
  lua_pop(L, 1);
  return true;
}

bool read_file(const std::string &path, std::string *out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

std::vector<std::string> split_tabs(const std::string &line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Writes `text` as C string literal pieces, one per source line.
void write_literal(std::ostream &out, const std::string &text) {
  out << "    \"";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    if (c == '\n') {
      out << "\\n\"";
      if (i + 1 < text.size()) out << "\n    \"";
      else return;
      continue;
    }
    if (c == '\\' || c == '"') {
      out << '\\' << c;
    } else if (c == '?') {
      out << "\\?";  // no trigraphs
    } else if (c >= 0x20 && c < 0x7f) {
      out << c;
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
    }
  }
  out << "\"";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: embed <output.cpp> <manifest>\n";
    return 2;
  }
  std::ifstream manifest(argv[2]);
  if (!manifest) {
    std::cerr << "embed: cannot read " << argv[2] << "\n";
    return 1;
  }
  std::vector<Row> rows;
  std::set<std::string> names;
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f = split_tabs(line);
    if (f.size() < 2 || f.size() > 3) {
      std::cerr << "embed: bad manifest line: " << line << "\n";
      return 1;
    }
    if (!names.insert(f[0]).second) {
      std::cerr << "embed: module " << f[0] << " is given twice\n";
      return 1;
    }
    Row row{f[0], {}, {}};
    if (!read_file(f[1], &row.source)) {
      std::cerr << "embed: cannot read " << f[1] << "\n";
      return 1;
    }
    if (f.size() == 3) {
      std::string addition;
      if (!read_file(f[2], &addition)) {
        std::cerr << "embed: cannot read " << f[2] << "\n";
        return 1;
      }
      // Same first line, so line numbers of the original text stay.
      row.source = "local _M = (function(...) " + row.source + "\nend)(...)\n" + addition;
    }
    if (row.source.find('\0') != std::string::npos) {
      std::cerr << "embed: " << f[1] << " holds a zero byte\n";
      return 1;
    }
    rows.push_back(std::move(row));
  }

  lua_State *L = luaL_newstate();
  if (!L) {
    std::cerr << "embed: cannot create a script state\n";
    return 1;
  }
  for (Row &row : rows) {
    std::string error;
    if (!compile(L, row, &error))
      std::cerr << "embed: warning: " << row.name << " does not compile, stored as text: " << error
                << "\n";
  }
  lua_close(L);

  std::ofstream out(argv[1], std::ios::binary);
  out << "// Made by embed from the script sources; do not edit.\n"
         "#include \"builtin.h\"\n\nnamespace morvex {\nnamespace {\n\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row &row = rows[i];
    out << "// " << row.name << "\nconst char chunk_" << i << "[] =\n";
    write_literal(out, row.bytecode.empty() ? row.source : row.bytecode);
    out << ";\n\n";
  }
  out << "}  // namespace\n\nconst InternalSource internal_source_table[] = {\n";
  for (size_t i = 0; i < rows.size(); ++i)
    out << "    {\"" << rows[i].name << "\", chunk_" << i << ", " << rows[i].bytecode.size()
        << "},\n";
  out << "    {nullptr, nullptr, 0},\n};\n\n}  // namespace morvex\n";
  out.close();
  if (!out) {
    std::cerr << "embed: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
