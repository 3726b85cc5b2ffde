/*
 * Carries values between the typed members of a configuration and one common variant, guided by
 * the key table. Each key names its member through a variant as well, so the visits select the
 * code for the field's type at compile time. SetConfigValue checks only the value's type, while
 * StoreReadConfigValue also applies the key's read rule; both then end in Store, which relies on
 * that check. Profile choices belong to the ProfileManager and take a branch of their own in both
 * directions.
 */
#include "config/ConfigKeys.h"

#include <cmath>
#include <type_traits>

#include "config/ProfileManager.h"

namespace
{

// The variant alternative that carries a value of the key's type.
std::size_t ValueIndexOf(ConfigKeyType type)
{
    // These numbers must follow the order of the alternatives in ConfigValue, since callers
    // compare them with index(). Both text types share the string at 5.
    switch (type)
    {
    case ConfigKeyType::Bool:
        return 0;
    case ConfigKeyType::Int32:
        return 1;
    case ConfigKeyType::UInt16:
        return 2;
    case ConfigKeyType::Int64:
        return 3;
    case ConfigKeyType::Double:
        return 4;
    case ConfigKeyType::Text:
    case ConfigKeyType::WideText:
        break;
    }
    return 5;
}

template <typename Configuration> auto& ChoiceOf(Configuration& config, ProfileChoiceKey key)
{
    return config.GetProfiles().GetChoices()[static_cast<std::size_t>(key.controllerType)];
}

// Stores a value already checked to be of the key's kind into the member.
void Store(Config& config, const ConfigKey& key, const ConfigValue& value)
{
    std::visit(
        [&](auto member)
        {
            using Member = decltype(member);
            // A profile choice has no member pointer; its name goes into the entry for the key's
            // controller type. std::get throws when the value holds no string, so callers check
            // the index first.
            if constexpr (std::is_same_v<Member, ProfileChoiceKey>)
                ChoiceOf(config, member).profileName = std::get<std::string>(value);
            else
            {
                using Field = std::remove_reference_t<decltype(config.*member)>;
                if constexpr (std::is_same_v<Field, std::string>)
                    config.*member = std::get<std::string>(value);
                else
                    std::visit(
                        [&](const auto& held)
                        {
                            using Held = std::decay_t<decltype(held)>;
                            // The string alternative is left out at compile time because it has no
                            // cast to a number. The cast also restores unsigned members: -1 held
                            // as int32_t becomes 4294967295 in a uint32_t field.
                            if constexpr (std::is_arithmetic_v<Held>)
                                config.*member = static_cast<Field>(held);
                        },
                        value);
            }
        },
        key.member);
}

} // namespace

// Compares names exactly, case included, and returns the first match, or null for an unknown name.
const ConfigKey* FindConfigKey(std::string_view name)
{
    for (const ConfigKey& key : kConfigKeys)
    {
        if (key.name == name)
            return &key;
    }
    return nullptr;
}

ConfigValue GetFactoryValue(const ConfigKey& key)
{
    // The integer types share one table field and are narrowed without a check, so a factory
    // number must fit its key's type: 65536 on a UInt16 key would come out as 0.
    switch (key.type)
    {
    case ConfigKeyType::Bool:
        return key.factory.integer != 0;
    case ConfigKeyType::Int32:
        return static_cast<int32_t>(key.factory.integer);
    case ConfigKeyType::UInt16:
        return static_cast<uint16_t>(key.factory.integer);
    case ConfigKeyType::Int64:
        return key.factory.integer;
    case ConfigKeyType::Double:
        return key.factory.real;
    case ConfigKeyType::Text:
    case ConfigKeyType::WideText:
        break;
    }
    return std::string(key.factory.text);
}

ConfigValue GetConfigValue(const ConfigValues& config, const ConfigKey& key)
{
    return std::visit(
        [&](auto member) -> ConfigValue
        {
            using Member = decltype(member);
            // The settings alone hold no profile choices, so the factory name is returned in their
            // place.
            if constexpr (std::is_same_v<Member, ProfileChoiceKey>)
                return GetFactoryValue(key);
            else
            {
                const auto& field = config.*member;
                using Field = std::decay_t<decltype(field)>;
                // Unsigned members travel as the signed number of the same bits.
                if constexpr (std::is_same_v<Field, uint32_t>)
                    return static_cast<int32_t>(field);
                else if constexpr (std::is_same_v<Field, uint64_t>)
                    return static_cast<int64_t>(field);
                else
                    return field;
            }
        },
        key.member);
}

ConfigValue GetConfigValue(const Config& config, const ConfigKey& key)
{
    // Must come before the call below, which would return the factory name instead of the chosen
    // one.
    if (const auto* choice = std::get_if<ProfileChoiceKey>(&key.member))
        return ChoiceOf(config, *choice).profileName;
    return GetConfigValue(config.Values(), key);
}

TQError SetConfigValue(Config& config, const ConfigKey& key, const ConfigValue& value)
{
    // Nothing is converted: an int32_t offered to an Int64 key is refused and the member stays
    // unchanged. Ranges are not checked here.
    if (value.index() != ValueIndexOf(key.type))
        return TQError::bad_param;
    Store(config, key, value);
    return TQError::ok;
}

bool StoreReadConfigValue(Config& config, const ConfigKey& key, const ConfigValue& value)
{
    // False always means that the member kept its earlier value. True does not promise that the
    // value was stored as given, since the clamping rules may have changed it.
    if (value.index() != ValueIndexOf(key.type))
        return false;

    const ConfigReadRule& rule = key.rule;
    switch (rule.kind)
    {
    case ConfigReadRuleKind::Keep:
        Store(config, key, value);
        return true;
    case ConfigReadRuleKind::NeverRead:
        return false;
    case ConfigReadRuleKind::KeepIn:
    {
        int64_t number = 0;
        if (const auto* n32 = std::get_if<int32_t>(&value))
            number = *n32;
        else if (const auto* n64 = std::get_if<int64_t>(&value))
            number = *n64;
        else
            return false;
        // Both bounds are inclusive: with 1 to 10, 10 is stored and 11 is refused, not clamped.
        if (number < rule.low || number > rule.high)
            return false;
        Store(config, key, value);
        return true;
    }
    case ConfigReadRuleKind::ClampUnsigned:
    {
        uint64_t number = 0;
        if (const auto* n32 = std::get_if<int32_t>(&value))
            number = static_cast<uint32_t>(*n32);
        else if (const auto* n64 = std::get_if<int64_t>(&value))
            number = static_cast<uint64_t>(*n64);
        else
            return false;
        const auto low = static_cast<uint64_t>(rule.low);
        const auto high = static_cast<uint64_t>(rule.high);
        number = number < low ? low : (number > high ? high : number);
        if (key.type == ConfigKeyType::Int32)
            Store(config, key, static_cast<int32_t>(number));
        else
            Store(config, key, static_cast<int64_t>(number));
        return true;
    }
    case ConfigReadRuleKind::ClampReal:
    {
        const auto* real = std::get_if<double>(&value);
        if (real == nullptr)
            return false;
        const auto low = static_cast<double>(rule.low);
        const auto high = static_cast<double>(rule.high);
        // NaN compares false with both bounds and would pass through unclamped, so it is sent to
        // the low bound explicitly.
        const double clamped =
            std::isnan(*real) ? low : (*real < low ? low : (*real > high ? high : *real));
        Store(config, key, clamped);
        return true;
    }
    case ConfigReadRuleKind::SignExtend32:
    {
        const auto* n64 = std::get_if<int64_t>(&value);
        if (n64 == nullptr)
            return false;
        // Only the low 32 bits count, and their top bit becomes the sign: 4294967295 is stored as
        // -1, and 4294967301 as 5.
        Store(config, key, static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(*n64))));
        return true;
    }
    }
    return false;
}
