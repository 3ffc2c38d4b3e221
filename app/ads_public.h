// ads_public.h — the promotion-bar content as the window receives it.
#pragma once
#include <string>
#include <vector>

namespace kestrin {

// adsProduct is one product tag of the promotion bar.
struct adsProduct {
  std::string Name;
  std::string URL;
};

// AdsPublic is the `ads` section of the system configuration, handed to the window at start.
struct AdsPublic {
  bool Enabled = false;
  std::string Company;  // first line the company's name, further lines its introduction
  std::string CompanyLink;
  std::string PlatformTitle;
  std::string SparkTitle;
  std::string SparkLink;
  std::vector<adsProduct> Products;
};

}  // namespace kestrin
