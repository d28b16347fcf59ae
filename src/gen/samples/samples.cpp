/*
 * Maps the samples' command-line names to their enumerators and calls the generator that belongs
 * to each. A new sample needs a row in the table for lookup and a case in the switch.
 */
#include "gen/samples/samples.hpp"

#include <array>

namespace orbel::gen {

namespace {

constexpr std::array<SampleName, 3> kNames{{
    {Sample::SocialMedia, "social-media", "SocialMedia.orbel"},
    {Sample::NightSky, "night-sky", "NightSky.orbel"},
    {Sample::ChannelNetwork, "channel-network", "ChannelNetwork.orbel"},
}};

}  // namespace

std::span<SampleName const> sample_names() { return kNames; }

std::optional<Sample> sample_from_name(std::string_view name) {
  for (auto const& n : kNames)
    if (n.name == name) return n.sample;
  return std::nullopt;
}

SampleTables sample_tables(Sample sample) {
  switch (sample) {
    case Sample::SocialMedia: return social_media_tables();
    case Sample::NightSky: return night_sky_tables();
    case Sample::ChannelNetwork: return channel_network_tables();
  }
  // Reached only by a value outside the enumerators, which gives an empty table set.
  return {};
}

}  // namespace orbel::gen
