#include "snapshots/CustomData.h"

const std::string& CustomData::XMLDeclaration()
{
    static const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    return declaration;
}

void CustomData::Add(std::string_view key, std::string_view value)
{
    m_pairs.emplace_back(std::string(key), std::string(value));
}

std::string CustomData::ToXML(std::string_view root_name) const
{
    std::string xml = XMLDeclaration();
    xml += '\n';
    xml += '<';
    xml += root_name;
    xml += ">\n";
    for (const auto& [key, value] : m_pairs)
    {
        xml += "  <";
        xml += key;
        xml += '>';
        xml += value;
        xml += "</";
        xml += key;
        xml += ">\n";
    }
    xml += "</";
    xml += root_name;
    xml += ">\n";
    return xml;
}
