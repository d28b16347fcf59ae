#pragma once
// The three sample datasets the program ships with, as table sets: each a
// pure function of the code (fixed seeds), so every build makes the same
// files. The build imports, analyses and lays them out with the command-line
// tool; the facts the product tour states about the Social Media sample are
// in gen/tour_sample.hpp.
#include <optional>
#include <span>
#include <string_view>

#include "gen/samples/tables.hpp"

namespace orbel::gen {

enum class Sample : std::uint8_t { SocialMedia, NightSky, ChannelNetwork };

struct SampleName {
  Sample sample;
  std::string_view name;    // "social-media": the tool's argument
  std::string_view bundle;  // "SocialMedia.orbel": the resource's name
};
std::span<SampleName const> sample_names();
std::optional<Sample> sample_from_name(std::string_view name);

SampleTables sample_tables(Sample sample);

// The Social Media sample's time span: six months of 2026, and the rumour's
// days, 14 to 19 July, when the timeline spikes.
inline constexpr int kSocialYear = 2026;
inline constexpr unsigned kSocialFirstMonth = 4;  // 1 April, up to 1 October
inline constexpr unsigned kSocialMonths = 6;
inline constexpr unsigned kSpikeFirstDay = 14;  // of July
inline constexpr unsigned kSpikeLastDay = 19;
// The coordinated network: the nodes of the k-core of `kCoordinationCore`.
inline constexpr unsigned kCoordinationCore = 40;
inline constexpr unsigned kCoordinationSize = 216;
inline constexpr std::string_view kSocialPlatforms[] = {"x",       "facebook", "instagram", "tiktok",
                                                        "youtube", "telegram", "reddit",    "web"};

SampleTables social_media_tables();
SampleTables night_sky_tables();
SampleTables channel_network_tables();

}  // namespace orbel::gen
