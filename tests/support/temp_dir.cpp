#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tree_removal.h"

namespace testing_support {

namespace {

// Wine hands the Unix environment on, so a TMPDIR there names a Unix folder: Windows asks its own.
std::string DefaultParent() {
#ifdef _WIN32
  return std::filesystem::temp_directory_path().string();
#else
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
#endif
}

}  // namespace

TempDir::TempDir() : TempDir(DefaultParent()) {}

// Made like mkdtemp: a fresh name that nobody else holds, readable by its owner alone.
TempDir::TempDir(const std::string& parent) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "quobran-test-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const std::filesystem::path dir = std::filesystem::path(parent) / name;
    std::error_code failed;
    if (!std::filesystem::create_directory(dir, failed)) continue;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, failed);
    // Forward slashes on Windows too, as the programs write paths there.
    path_ = dir.generic_string() + '/';
    return;
  }
  throw std::runtime_error("cannot make a temporary folder in " + parent);
}

TempDir::~TempDir() { RemoveTree(path_); }

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

}  // namespace testing_support
