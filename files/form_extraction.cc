#include "files/form_extraction.h"

#include <atomic>
#include <map>
#include <random>

#include "files/form_file_io.h"
#include "files/form_names.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/file_stream.h"

namespace quillgate {
namespace {

constexpr std::size_t kLongestStem = 200;

bool IsIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

// The key two names share when Windows takes them for one.
std::string Key(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::string ResourceStem(const ProgramForm& form) {
  if (!form.name.empty() && form.name[0] == '#') return form.name.substr(1);
  return form.name;
}

std::string StemOf(const ProgramForm& form, bool by_resource) {
  if (!by_resource && IsIdentifier(form.object_name) && IsPortableFileStem(form.object_name)) {
    return form.object_name;
  }
  const std::string stem = ResourceStem(form);
  return IsPortableFileStem(stem) ? stem : "";
}

// A new file beside `path` named ".NAME.part-" and six characters, made
// with the permissions any new file gets there.
FileStream CreateHiddenPart(const std::string& path, std::string* hidden) {
  static constexpr char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Seeded once per thread: asking the system for a seed per file cost
  // more than some forms' conversion.
  static std::atomic<unsigned> counter{0};
  thread_local std::minstd_rand random(static_cast<unsigned>(std::random_device{}()) + counter++);
  std::string hidden_name(".");
  hidden_name.append(NameOf(path)).append(".part-");
  const std::string prefix = JoinPath(FolderOf(path), hidden_name);
  for (int attempt = 0;; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kCharacters[random() % (sizeof kCharacters - 1)];
    try {
      FileStream file = FileStream::CreateNew(name);
      *hidden = std::move(name);
      return file;
    } catch (const EFCreateError& error) {
      // Another run's part under the same name: try another one.
      if (attempt == 100 || !NameInUse(name)) throw EFCreateError::ForPath(path, error.Reason());
    }
  }
}

}  // namespace

std::string DefaultExtractionFolder(const std::string& program) { return program + ".forms"; }

bool IsPortableFileStem(std::string_view stem) {
  if (stem.empty() || stem.size() > kLongestStem) return false;
  if (stem.front() == '.' || stem.front() == ' ' || stem.back() == '.' || stem.back() == ' ') {
    return false;
  }
  for (char c : stem) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
  }
  // Windows opens a device for these names, whatever follows the dot.
  const std::string key = Key(stem);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (key == device) return false;
  }
  if (key.size() == 4 && (key.starts_with("COM") || key.starts_with("LPT")) && key[3] >= '0' &&
      key[3] <= '9') {
    return false;
  }
  return true;
}

std::vector<FormFileName> FormFileNames(const ProgramForms& program) {
  const std::size_t count = program.forms.size();
  std::vector<std::string> stems(count);
  std::map<std::string, std::vector<std::size_t>> users;
  for (std::size_t i = 0; i < count; ++i) {
    stems[i] = StemOf(program.forms[i], false);
    if (!stems[i].empty()) users[Key(stems[i])].push_back(i);
  }
  // Forms whose objects share a name go by their resources' names.
  bool renamed = false;
  for (const auto& [key, forms] : users) {
    if (forms.size() < 2) continue;
    for (std::size_t i : forms) stems[i] = StemOf(program.forms[i], true);
    renamed = true;
  }
  if (renamed) {
    users.clear();
    for (std::size_t i = 0; i < count; ++i) {
      if (!stems[i].empty()) users[Key(stems[i])].push_back(i);
    }
  }
  std::vector<FormFileName> names(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (stems[i].empty()) continue;
    const std::vector<std::size_t>& sharing = users[Key(stems[i])];
    if (sharing.size() == 1) {
      names[i].name = stems[i] + kFormFileExtension;
      continue;
    }
    for (std::size_t other : sharing) {
      if (other != i) names[i].shares_with.push_back(other);
    }
  }
  return names;
}

void WriteNewFile(const std::string& path, std::string_view bytes) {
  WriteNewFile(path, [&](ByteStream& file) {
    if (file.Write(bytes.data(), bytes.size()) != bytes.size()) throw EWriteError(kStreamWriteError);
  });
}

void WriteNewFile(const std::string& path, const std::function<void(ByteStream&)>& write) {
  // The text is written under a hidden name beside its own and takes its
  // name only once whole, so that a run killed in the middle of a form
  // leaves no form file cut short under that name.
  std::string hidden;
  FileStream file = CreateHiddenPart(path, &hidden);
  try {
    WriteBehindStream buffered(file);
    write(buffered);
    buffered.Flush();
    file.Close();
  } catch (...) {
    file.Close();
    DeleteFile(hidden);
    throw;
  }
  if (!MoveFileNoReplace(hidden, path)) {
    const std::string reason = LastErrorText();
    DeleteFile(hidden);
    throw EFCreateError::ForPath(path, reason);
  }
}

}  // namespace quillgate
