#pragma once

#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "assets/archive.h"
#include "assets/http.h"
#include "library/library.h"

namespace vellora::assets {

// Where book files, page images and covers are answered. The program hands it to the library,
// which writes its URLs below it.
inline constexpr std::string_view kBookPrefix = "/__vellora/book/";
inline constexpr std::string_view kRechargeDialogPrefix = "/__vellora/dialog/recharge/";

// The content server: book files, page images and covers of the library, the entries of its zip
// archives (CBZ, EPUB), and the recharge dialog pages that the service supplies, under two fixed
// URL prefixes of the front end's own origin.
class Handler {
 public:
  // `library` may be null: book requests then all answer 404. The library outlives the handler.
  explicit Handler(vellora::library::Library* lib = nullptr) : library(lib) {}

  void SetLibrary(vellora::library::Library* lib);
  void SetRechargeDialog(const std::string& region, std::string html);
  HttpResponse ServeHTTP(const HttpRequest& request) const;

 private:
  HttpResponse serveBook(const HttpRequest& request, std::string_view rest) const;
  HttpResponse serveDialog(std::string_view region) const;

  // The archives of works read lately; it guards itself.
  mutable ArchiveCache archives;
  mutable std::shared_mutex mu;
  vellora::library::Library* library;
  std::map<std::string, std::string, std::less<>> rechargeDialogs;
};

}  // namespace vellora::assets
