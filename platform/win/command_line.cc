/*
 * Turns a raw command line into arguments, and an argument with a wildcard into file names.
 * SplitCommandLine walks the line once with a single index, past the program's name and then
 * argument by argument; ExpandWildcards asks the file system about one argument. Neither calls the
 * other or keeps state between calls. Grouping quotes are gone after the split, so ExpandWildcards
 * cannot tell a quoted pattern from a bare one.
 */
#include "platform/win/command_line.h"

#include <windows.h>

#include <algorithm>

namespace quillgate::win {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::size_t i = 0;
  // The program's name: up to the next quote when it begins with one, else
  // up to a blank; backslashes are plain there.
  if (i < line.size() && line[i] == L'"') {
    const std::size_t end = line.find(L'"', 1);
    // With no closing quote the whole line is the name and no arguments follow.
    i = end == std::wstring_view::npos ? line.size() : end + 1;
  }
  while (i < line.size() && !IsBlank(line[i])) ++i;

  std::vector<std::wstring> args;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i == line.size() || line[i] != L'"') {
        arg.append(backslashes, L'\\');
        // Backslashes are taken; a plain character after none is taken too.
        if (backslashes == 0) arg += line[i++];
        continue;
      }
      // A quote after `backslashes` backslashes.
      if (backslashes % 2 == 1) {
        const bool ends = i + 1 == line.size() || IsBlank(line[i + 1]);
        if (quoted && ends) {
          arg.append(backslashes / 2 + 1, L'\\');
          quoted = false;
        } else {
          arg.append(backslashes / 2, L'\\');
          arg += L'"';
        }
        ++i;
        continue;
      }
      arg.append(backslashes / 2, L'\\');
      // The pair adds one quote and quoting goes on: "a""b" gives a"b.
      if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
        arg += L'"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
    }
    // Pushed even when empty, so a lone "" counts as an argument.
    args.push_back(std::move(arg));
  }
  return args;
}

std::vector<std::wstring> ExpandWildcards(const std::wstring& arg) {
  const std::size_t last_separator = arg.find_last_of(L"\\/:");
  const std::size_t name_start = last_separator == std::wstring::npos ? 0 : last_separator + 1;
  const bool pattern = arg.find_first_of(L"*?", name_start) != std::wstring::npos;
  const bool option = !arg.empty() && (arg[0] == L'-' || arg[0] == L'/');
  // A wildcard in the folder part also leaves the argument as it is: a*\b?.dfm.
  if (!pattern || option || arg.find_first_of(L"*?") < name_start) return {arg};

  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(arg.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return {arg};
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  if (names.empty()) return {arg};
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  // The search gives bare names, so the folder, separator included, is put back.
  const std::wstring folder = arg.substr(0, name_start);
  for (std::wstring& name : names) name.insert(0, folder);
  return names;
}

}  // namespace quillgate::win
