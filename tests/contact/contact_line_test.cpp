// The exit box built with a contact address other than the usual 15 characters (the build
// compiles the box once per address, giving KULVO_CONTACT and CONTACT_COLUMNS_KEPT).
#include <gtest/gtest.h>

#include <string>

#include "driver/intro.h"

static std::string Line(uint8_t n) {
    const ExitBoxLine l = ExitBoxText(n);
    return std::string(reinterpret_cast<const char*>(l.text), l.length);
}

TEST(ContactLine, KeepsTheBoxShapeOrPushesItOut) {
    const std::string title = Line(2);
    const std::string contact = Line(3);
    const std::string address = KULVO_CONTACT;
    EXPECT_EQ(contact.substr(0, 36), "   \xDB  | Kontakt: PalmokBBS:ID-Kulvo(");
    EXPECT_EQ(contact.substr(36, address.size() + 1), address + ")");
    if (CONTACT_COLUMNS_KEPT) {
        // The inner bar stands under the title's second square, the corner under the corner.
        ASSERT_EQ(contact.size(), 56u);
        EXPECT_EQ(static_cast<uint8_t>(title[53]), 254);
        EXPECT_EQ(contact.substr(52), " | \xDB");
        EXPECT_EQ(contact.find_first_not_of(' ', 37 + address.size()), 53u);
    } else {
        // Nothing is cut: the address is followed at once by the usual close.
        EXPECT_EQ(contact.substr(37 + address.size()), " | \xDB");
    }
}
