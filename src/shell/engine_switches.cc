/*
 * Turns one named switch into a write to a WebKitSettings object and reports whether it was taken.
 * Names acted on elsewhere are accepted first without a write, then comes the media stream switch,
 * and the rest are looked up as GObject properties at run time. The property's declared type
 * decides how the value's text is converted.
 */
#include "shell/engine_switches.h"

#include <cstdlib>

#include "platform/rendering.h"
#include "util/log.h"

namespace opl {

bool ApplyEngineSwitch(WebKitSettings* webkit_settings, const std::string& name,
                       const std::string& value) {
  GObject* settings = G_OBJECT(webkit_settings);
  if (name == "headless") return true;  // the configuration's headless flag does the work
  // The rendering choice has already read these.
  if (name == kDisableGpuSwitch || name == kEnableGpuSwitch) return true;
  if (name == "enable-media-stream") {
    webkit_settings_set_enable_media_stream(webkit_settings, TRUE);
    return true;
  }
  std::string property = name;
  bool negate = false;
  // The prefix is eight characters long, so "disable-webgl" becomes "enable-webgl" and is set to
  // FALSE, whatever the value says.
  if (name.rfind("disable-", 0) == 0) {
    property = "enable-" + name.substr(8);
    negate = true;
  }
  // g_object_set would only log a warning for an unknown or read-only property, so both are ruled
  // out here, where the caller can still be told.
  GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(settings), property.c_str());
  if (pspec == nullptr || (pspec->flags & G_PARAM_WRITABLE) == 0) return false;
  const GType type = G_PARAM_SPEC_VALUE_TYPE(pspec);
  if (negate) {
    if (type != G_TYPE_BOOLEAN) return false;
    g_object_set(settings, property.c_str(), FALSE, nullptr);
  } else if (type == G_TYPE_BOOLEAN) {
    const bool on = value.empty() || value == "1" || value == "true";
    g_object_set(settings, property.c_str(), on ? TRUE : FALSE, nullptr);
  } else if (type == G_TYPE_STRING) {
    g_object_set(settings, property.c_str(), value.c_str(), nullptr);
  } else if (type == G_TYPE_UINT) {
    // g_object_set reads its variable arguments by the property's type, so the parsed long must be
    // narrowed to exactly that type.
    g_object_set(settings, property.c_str(),
                 static_cast<guint>(std::strtoul(value.c_str(), nullptr, 10)), nullptr);
  } else if (type == G_TYPE_INT) {
    g_object_set(settings, property.c_str(),
                 static_cast<gint>(std::strtol(value.c_str(), nullptr, 10)), nullptr);
  } else if (G_TYPE_IS_ENUM(type)) {
    GEnumClass* enums = static_cast<GEnumClass*>(g_type_class_ref(type));
    GEnumValue* entry = g_enum_get_value_by_nick(enums, value.c_str());
    if (entry != nullptr) g_object_set(settings, property.c_str(), entry->value, nullptr);
    g_type_class_unref(enums);
    if (entry == nullptr) return false;
  } else {
    return false;
  }
  LogDebug("engine setting %s applied", property.c_str());
  return true;
}

}  // namespace opl
