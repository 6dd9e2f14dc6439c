#pragma once
// The addresses of the product's web site: its root, the page Program help
// opens and the download page the tell-a-friend mail names. The site is a
// placeholder under the reserved ".example" domain until the product has
// its own.
namespace quorvane {

inline constexpr const char* kProductSiteRoot = "https://www.quorvane.example";
inline constexpr const char* kProductHelpPage = "https://www.quorvane.example/main.php";
inline constexpr const char* kProductDownloadPage = "https://www.quorvane.example/download/";

}  // namespace quorvane
