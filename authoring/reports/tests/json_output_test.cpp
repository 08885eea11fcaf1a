// The JSON the energy report (and, through the same helpers, the tool's fit and check output) is
// written as: read back by an independent parser, every value is the one that went in, keys keep
// their order, and a number that is not finite comes back as null.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "authoring/reports/energy_report.h"
#include "authoring/reports/json_output.h"

namespace tabscatter::authoring {
namespace {

EnergyReport SampleReport() {
  EnergyReport report;
  report.source_name = "scan \"A\"\tline\nnext \x01 \xc3\xa9";  // quotes, controls, UTF-8
  report.fidelity_bins = "8 x 8";
  report.transmission = 0.1 + 0.2;  // not 0.3: needs all 17 digits to read back
  report.in_grid_min = 1.0 / 3.0;
  report.in_grid_max = 4.9406564584124654e-324;  // the least subnormal
  report.largest_deviation = std::numeric_limits<double>::quiet_NaN();
  report.mean_hemispherical = 1.7976931348623157e308;
  report.largest_fidelity = -0.0;
  report.outside_share = std::numeric_limits<double>::infinity();
  report.warnings = {"first", "second"};
  NodeEnergy node;
  node.grid_index = 101;
  node.theta = 0.0;
  node.phi = 15.0;
  node.hemispherical = 0.123456789012345678;
  node.in_grid = -std::numeric_limits<double>::infinity();
  node.outside = 2.5e-17;
  node.origin = "model";
  node.fidelity = std::numeric_limits<double>::quiet_NaN();
  node.fit = "line";
  report.nodes = {node, node};
  report.nodes[1].grid_index = 102;
  report.nodes[1].warnings = {"thin"};
  return report;
}

TEST(EnergyReportJson, ReadsBackWithEveryValueAndNullForNonFinite) {
  const EnergyReport report = SampleReport();
  const std::string text = EnergyReportJson(report);
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text);

  EXPECT_EQ(json["source"].get<std::string>(), report.source_name);
  // Finite numbers read back to the same double, bit for bit.
  struct Number {
    const char* key;
    double value;
  };
  for (const Number& n :
       {Number{"transmission", report.transmission}, Number{"in_grid_min", report.in_grid_min},
        Number{"in_grid_max", report.in_grid_max},
        Number{"mean_hemispherical", report.mean_hemispherical}}) {
    ASSERT_TRUE(json[n.key].is_number()) << n.key;
    EXPECT_EQ(json[n.key].get<double>(), n.value) << n.key;
  }
  EXPECT_TRUE(std::signbit(json["largest_fidelity"].get<double>()));
  // Not a number and the infinities: null, wherever they are.
  EXPECT_TRUE(json["largest_relative_deviation"].is_null());
  EXPECT_TRUE(json["outside_share"].is_null());
  ASSERT_EQ(json["nodes"].size(), 2u);
  for (const auto& node : json["nodes"]) {
    EXPECT_TRUE(node["in_grid"].is_null());
    EXPECT_TRUE(node["fidelity"].is_null());
    EXPECT_EQ(node["hemispherical"].get<double>(), 0.123456789012345678);
    EXPECT_EQ(node["outside"].get<double>(), 2.5e-17);
  }
  EXPECT_EQ(json["nodes"][1]["grid_index"].get<int>(), 102);
  EXPECT_EQ(json["nodes"][1]["warnings"], nlohmann::ordered_json::array({"thin"}));
  EXPECT_EQ(json["warnings"], nlohmann::ordered_json::array({"first", "second"}));

  // The keys in the order readers and the README know.
  std::string keys;
  for (const auto& item : json.items()) keys += item.key() + " ";
  EXPECT_EQ(keys,
            "source scatter transmission transmission_basis in_grid_min in_grid_max "
            "largest_relative_deviation "
            "mean_hemispherical fidelity_bins largest_fidelity outside_share warnings nodes ");
  std::string node_keys;
  for (const auto& item : json["nodes"][0].items()) node_keys += item.key() + " ";
  EXPECT_EQ(node_keys,
            "grid_index theta phi hemispherical in_grid outside source fidelity fit warnings ");
}

TEST(JsonText, TextThatIsNotUtf8BecomesAReplacementCharacter) {
  OrderedJson document;
  document["file"] = std::string("Streufolie \xe4.csv");  // Latin-1, not UTF-8
  document["rows"] = OrderedJson::array({OrderedJson{{"a", 1}}, OrderedJson{{"a", 2}}});
  for (const JsonLayout layout : {JsonLayout::kKeyPerLine, JsonLayout::kOneLine}) {
    const nlohmann::json back = nlohmann::json::parse(JsonText(document, layout));
    EXPECT_EQ(back["file"].get<std::string>(), "Streufolie \xef\xbf\xbd.csv");
    EXPECT_EQ(back["rows"][1]["a"].get<int>(), 2);
  }
}

}  // namespace
}  // namespace tabscatter::authoring
