#include "service/profile_page.h"

namespace vokari {

Text profilePageOf(const Text& fetchedPage) { return replaceMany(fetchedPage, {{"\r\n", ""}, {charFromCode(9), ""}}); }

Text pictureAddressOf(const Text& profilePage) {
    return textBetween(textBetween(profilePage, "userPage-relative inline-block\"", "username"), "\"", "\"");
}

Text profileCount(const Text& profilePage, const Text& iconClass) {
    return textBetween(textBetween(profilePage, iconClass, "</span>"), "\">", "<");
}

Text userIdOf(const Text& profilePage) { return textBetween(profilePage, "var userid = '", "'"); }

Text workCountOf(const Text& profilePage) { return textBetween(profilePage, "var worknum = ", ";"); }

Profile readProfile(const Text& fetchedPage) {
    Profile p;
    p.page = profilePageOf(fetchedPage);
    p.pictureAddress = pictureAddressOf(p.page);
    p.works = profileCount(p.page, kWorksIcon);
    p.follows = profileCount(p.page, kFollowsIcon);
    p.fans = profileCount(p.page, kFansIcon);
    p.userId = userIdOf(p.page);
    p.workCount = workCountOf(p.page);
    return p;
}

}  // namespace vokari
