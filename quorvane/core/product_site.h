#pragma once
// The addresses of the product and its maker: the product's web site (its
// root, the page Program help opens, the download page the tell-a-friend
// mail names, the help pages), the maker's and the former maker's web sites,
// the maker's support pages, and the feedback mail addresses. All are
// placeholders under the reserved ".example" domain until the product has
// its own.
namespace quorvane {

inline constexpr const char* kProductSiteRoot = "https://www.quorvane.example";
inline constexpr const char* kProductHelpPage = "https://www.quorvane.example/main.php";
inline constexpr const char* kProductDownloadPage = "https://www.quorvane.example/download/";
// The help pages: this page, with "?s=" and a page number for most.
inline constexpr const char* kProductHelpBase = "https://www.quorvane.example/tutorial.php";
// The product's web address as the About box shows it ("http://" goes in
// front when it is opened).
inline constexpr const char* kProductSiteName = "www.quorvane.example";
inline constexpr const char* kFeedbackAddress = "feedback@quorvane.example";
inline constexpr const char* kBetaFeedbackAddress = "beta-feedback@quorvane.example";
// The maker's web site and support pages.
inline constexpr const char* kMakerSite = "https://www.wendlow.example/";
inline constexpr const char* kMakerSupportPage = "https://www.wendlow.example/support/";
inline constexpr const char* kMakerAutoCheckOffPage =
    "https://www.wendlow.example/support/kestor/faq/#autoemailoff";
// The former maker's web address as the About box shows it.
inline constexpr const char* kFormerMakerSiteName = "www.tellmark.example";

}  // namespace quorvane
