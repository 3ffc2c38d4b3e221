// ads_public.h — the promotion-bar content as the window receives it.
#pragma once
#include <string>
#include <vector>

#include "backend/llm/llm_config.h"

namespace kestrin {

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

// publicAds copies the promotion content of the system configuration.
inline AdsPublic publicAds(const adsConfig& a) {
  return AdsPublic{a.Enabled,   a.Company,   a.CompanyLink, a.PlatformTitle,
                   a.SparkTitle, a.SparkLink, a.Products};
}

}  // namespace kestrin
