#pragma once
// The names and figures the Social Media sample is built around and the
// product tour states about it: the generator writes them into the data, the
// tour's texts and scripts read them back, and a test checks that the built
// bundle agrees. Everything here is invented; the country and the lake exist
// only in this sample.
#include <cstdint>
#include <string_view>

namespace orbel::gen {

struct TourSample {
  std::string_view country;
  std::string_view lake;
  std::string_view author_first_name;
  std::string_view author_display_name;    // her first name, "from", the lake's name
  std::string_view tour_author_id;         // the rumour video's author, "platform:handle"
  std::string_view coordination_focus_id;  // an account inside the coordinated network
  std::uint32_t author_followers = 0;
  std::uint32_t author_since = 0;  // the year her profile was made
  std::uint32_t author_in_degree = 0;
};

inline constexpr TourSample kTourSample{
    .country = "Norland",
    .lake = "Serin",
    .author_first_name = "Mira",
    .author_display_name = "Mira from Serin",
    .tour_author_id = "tiktok:mira_from_serin",
    .coordination_focus_id = "x:ruralvoice1",
    .author_followers = 340,
    .author_since = 2023,
    .author_in_degree = 405,
};

}  // namespace orbel::gen
