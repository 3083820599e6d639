/*
 * Builds a throwaway ALSA setup for each test. SetUp makes a temporary folder, saves the caller's
 * ALSA_CONFIG_PATH and XDG_STATE_HOME, and points the state home into the folder. It then writes a
 * configuration that holds the virtual card. WriteConfig and WriteBrokenConfig rewrite that
 * configuration and drop alsa-lib's cached global configuration, so the next open reads the new
 * file. CardValues and SetCardValues open the card by name through a small handle holder and read
 * or write a mixer element's integer channels. TearDown restores both variables, frees the cache
 * again and deletes the folder.
 */
#include "virtual_card_fixture.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <fstream>

namespace kalven::testing {
namespace fs = std::filesystem;

void VirtualCardTest::SetUp() {
  char pattern[] = "/tmp/kalven-vcard-test.XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so the new folder's name is read back from pattern. If
  // it fails, the assertion ends SetUp before anything is saved.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  folder_ = pattern;
  if (const char* v = std::getenv("ALSA_CONFIG_PATH")) {
    hadAlsaPath_ = true;
    savedAlsaPath_ = v;
  }
  if (const char* v = std::getenv("XDG_STATE_HOME")) {
    hadStateHome_ = true;
    savedStateHome_ = v;
  }
  setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
  WriteConfig(true);
}

void VirtualCardTest::TearDown() {
  if (hadAlsaPath_) setenv("ALSA_CONFIG_PATH", savedAlsaPath_.c_str(), 1);
  else unsetenv("ALSA_CONFIG_PATH");
  if (hadStateHome_) setenv("XDG_STATE_HOME", savedStateHome_.c_str(), 1);
  else unsetenv("XDG_STATE_HOME");
  snd_config_update_free_global();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

void VirtualCardTest::WriteConfig(bool withCard, const std::string& usbId) {
  const fs::path conf = folder_ / "asound.conf";
  {
    std::ofstream out(conf, std::ios::trunc);
    out << "ctl_type.kalven_headset { lib \"" << KALVEN_VCARD_PLUGIN << "\" }\n";
    if (withCard)
      out << "ctl." << kCardName << " { type kalven_headset usbid \"" << usbId << "\" state \""
          << (folder_ / "card.state").string() << "\" }\n";
  }
  // The system's alsa.conf is listed first, so the card's file is layered on the standard setup
  // instead of replacing it.
  setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf.string()).c_str(), 1);
  // alsa-lib keeps the parsed configuration globally. Freeing it makes the next snd_ctl_open
  // reread the changed path.
  snd_config_update_free_global();
}

void VirtualCardTest::WriteBrokenConfig() {
  const fs::path conf = folder_ / "asound.conf";
  std::ofstream(conf, std::ios::trunc) << "ctl.broken { type \n";
  // Only the broken file is on the path here, without the system configuration.
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  snd_config_update_free_global();
}

namespace {
struct Ctl {
  snd_ctl_t* handle = nullptr;
  Ctl() { EXPECT_EQ(snd_ctl_open(&handle, kCardName, 0), 0); }
  ~Ctl() {
    if (handle) snd_ctl_close(handle);
  }
};
}  // namespace

std::vector<long> VirtualCardTest::CardValues(const std::string& control) {
  Ctl ctl;
  // If the card fails to open, the constructor has already recorded the failure and the result is
  // empty.
  if (!ctl.handle) return {};
  snd_ctl_elem_value_t* v = nullptr;
  snd_ctl_elem_value_alloca(&v);
  snd_ctl_elem_value_set_interface(v, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_value_set_name(v, control.c_str());
  snd_ctl_elem_info_t* info = nullptr;
  snd_ctl_elem_info_alloca(&info);
  snd_ctl_elem_info_set_interface(info, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_info_set_name(info, control.c_str());
  // The info call gives the channel count and the read gives the numbers. If either fails, the
  // result is an empty vector.
  if (snd_ctl_elem_info(ctl.handle, info) < 0 || snd_ctl_elem_read(ctl.handle, v) < 0) return {};
  std::vector<long> values;
  for (unsigned ch = 0; ch < snd_ctl_elem_info_get_count(info); ++ch) values.push_back(snd_ctl_elem_value_get_integer(v, ch));
  return values;
}

void VirtualCardTest::SetCardValues(const std::string& control, const std::vector<long>& values) {
  Ctl ctl;
  ASSERT_NE(ctl.handle, nullptr);
  snd_ctl_elem_value_t* v = nullptr;
  snd_ctl_elem_value_alloca(&v);
  snd_ctl_elem_value_set_interface(v, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_value_set_name(v, control.c_str());
  for (size_t ch = 0; ch < values.size(); ++ch) snd_ctl_elem_value_set_integer(v, static_cast<unsigned>(ch), values[ch]);
  ASSERT_GE(snd_ctl_elem_write(ctl.handle, v), 0) << control;
}

}  // namespace kalven::testing
