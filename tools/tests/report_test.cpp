// The HTML reports: the page's frame (escaping, the data for its script, nothing from the
// network) and the pages verify and fit write, read back as a reader's browser gets them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "tools/report/html_page.h"
#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool {
namespace {

using test::ReadText;
using test::RunTool;
using test::ScratchDirectory;
using test::ToolRun;

// The page's data, as its script parses it.
nlohmann::json PageData(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"report-data\">";
  const std::size_t start = page.find(open);
  if (start == std::string::npos) return nullptr;
  const std::size_t begin = start + open.size();
  return nlohmann::json::parse(page.substr(begin, page.find("</script>", begin) - begin));
}

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every address the page names in a src or href attribute. A page that opens offline names only
// data: URIs and its own anchors. (Found by hand: std::regex recurses per character and overflows
// the stack on a page this long.)
std::vector<std::string> Addresses(const std::string& page) {
  std::vector<std::string> found;
  for (const std::string attribute : {"src=", "href=", "SRC=", "HREF="}) {
    for (std::size_t at = page.find(attribute); at != std::string::npos;
         at = page.find(attribute, at + 1)) {
      std::size_t begin = at + attribute.size();
      if (begin < page.size() && (page[begin] == '"' || page[begin] == '\'')) ++begin;
      const std::size_t end = page.find_first_of("\"' >", begin);
      found.push_back(page.substr(begin, end - begin));
    }
  }
  return found;
}

void ExpectOffline(const std::string& page) {
  EXPECT_EQ(page.find("<link"), std::string::npos);
  EXPECT_EQ(page.find("<iframe"), std::string::npos);
  for (const std::string& address : Addresses(page)) {
    EXPECT_TRUE(address.rfind("data:image/png;base64,", 0) == 0 || address.rfind("#", 0) == 0)
        << address;
  }
}

TEST(HtmlPage, EscapesTextForElementsAndAttributes) {
  const struct {
    std::string text, html;
  } cases[] = {
      {"plain C:\\Daten\\Sätze", "plain C:\\Daten\\Sätze"},
      {"a<b>c", "a&lt;b&gt;c"},
      {"</script><script>alert(1)</script>",
       "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"R&D \"shade\" 'x'", "R&amp;D &quot;shade&quot; &#39;x&#39;"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeHtml(c.text), c.html) << c.text;
}

TEST(HtmlPage, DataCannotEndItsScriptElement) {
  const std::vector<std::string> strings = {"</script><script>alert(1)</script>", "<!-- x -->",
                                            "</SCRIPT >", "a\"b\\c\nd", "Sätze ä"};
  nlohmann::ordered_json data;
  data["names"] = strings;
  const std::string text = JsonForScript(data);
  EXPECT_EQ(text.find('<'), std::string::npos) << text;
  // ...and the script reads back every string as it was.
  EXPECT_EQ(nlohmann::json::parse(text)["names"].get<std::vector<std::string>>(), strings);
}

TEST(HtmlPage, Base64AsRfc4648) {
  const struct {
    std::string bytes, base64;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {std::string("\0\xff\xfe", 3), "AP/+"}};
  for (const auto& c : cases) EXPECT_EQ(Base64(c.bytes), c.base64) << c.bytes;
}

TEST(HtmlPage, FactsAndDateStandOnLinesOfTheirOwn) {
  HtmlPage page;
  page.title = "report <1>";
  page.facts = {{"set", "/data/sets/<panel> & \"x\""}, {"command", "tabscatter verify 'a b'"}};
  page.body = "<p>body</p>\n";
  page.data["kind"] = "verify";
  const std::string text = page.Text("2026-12-30 20:14:29 UTC");
  EXPECT_NE(text.find("\n<dt>set</dt><dd>/data/sets/&lt;panel&gt; &amp; &quot;x&quot;</dd>\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n<dt>command</dt><dd>tabscatter verify &#39;a b&#39;</dd>\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n<dt>written</dt><dd>2026-12-30 20:14:29 UTC</dd>\n"), std::string::npos);
  EXPECT_EQ(text.find("<panel>"), std::string::npos);
  EXPECT_EQ(PageData(text)["kind"], "verify");
  // uPlot and the page's script are inside the page.
  EXPECT_NE(text.find("uPlot"), std::string::npos);
  EXPECT_NE(text.find("report-ready"), std::string::npos);
  ExpectOffline(text);
}

// The roller shade's set, built into the test's scratch directory `scratch` (ctest runs the tests
// in processes of their own, side by side) under a name HTML must escape.
std::string ShadeSet(const std::string& scratch) {
  const std::string directory = scratch + "shade set <&>";
  const ToolRun build =
      RunTool({"build", "--from", std::string(TABSCATTER_EXAMPLES) + "/roller-shade.xml", "--out",
               directory});
  EXPECT_EQ(build.status, 0) << build.err;
  return directory;
}

// A side made from the other side's block says so where the page names the side.
TEST(VerifyReport, NamesASideMadeByReciprocity) {
  const std::string scratch = ScratchDirectory("report_reciprocal");
  const std::string page_path = scratch + "r.html";
  const std::string xml = std::string(TABSCATTER_EXAMPLES) + "/roller-shade.xml";
  const ToolRun build = RunTool({"build", "--from", xml, "--reciprocal", "--out", scratch + "set"});
  ASSERT_EQ(build.status, 0) << build.err;
  const ToolRun run = RunTool({"verify", scratch + "set", "--against", xml, "--reciprocal",
                               "--rays", "2000", "--html", page_path});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("warning: the front side is made from the 'Transmission Back' block by "
                         "reciprocity"),
            std::string::npos)
      << run.out;
  EXPECT_NE(ReadText(page_path).find("<dt>side</dt><dd>front, made from the Transmission Back "
                                     "block by reciprocity</dd>"),
            std::string::npos);
}

TEST(VerifyReport, AgainstDataHoldsVerdictsEnergyAndEveryNodesSlices) {
  const std::string scratch = ScratchDirectory("report_against");
  const std::string page_path = scratch + "shade report.html";
  const std::string xml = std::string(TABSCATTER_EXAMPLES) + "/roller-shade.xml";
  const ToolRun run = RunTool(
      {"verify", ShadeSet(scratch), "--against", xml, "--rays", "4000", "--html", page_path});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("report " + page_path), std::string::npos);
  const std::string page = ReadText(page_path);
  ASSERT_FALSE(page.empty());
  ExpectOffline(page);

  // The header: the set's name escaped, the source, band and side, the command line.
  EXPECT_NE(page.find("shade set &lt;&amp;&gt;"), std::string::npos);
  EXPECT_EQ(page.find("shade set <&>"), std::string::npos);
  EXPECT_NE(page.find("<dt>band</dt><dd>visible</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dt>side</dt><dd>front</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dd>tabscatter verify "), std::string::npos);
  EXPECT_NE(page.find("--rays 4000 --html"), std::string::npos);
  // The verdicts in words, both questions.
  EXPECT_NE(page.find("the library samples the set's tables at all 35 nodes"), std::string::npos);
  EXPECT_NE(page.find("the tables lie within 2% of"), std::string::npos);
  EXPECT_NE(page.find("Transmission to give the host"), std::string::npos);
  // Every node: a cell of the grid, a section with its density picture and two plots.
  EXPECT_EQ(Occurrences(page, "<td class=\"ok\" data-grid="), 35);
  EXPECT_EQ(Occurrences(page, "<section class=\"node\""), 35);
  EXPECT_EQ(Occurrences(page, "src=\"data:image/png;base64,iVBORw0KGgo"), 35);
  EXPECT_EQ(Occurrences(page, "<figure class=\"plot\""), 70);

  const nlohmann::json data = PageData(page);
  ASSERT_EQ(data["nodes"].size(), 35u);
  double transmitted = 0.0;
  for (const nlohmann::json& node : data["nodes"]) {
    SCOPED_TRACE(node["grid"].dump());
    // A Klems file keeps nearly all its light in the grid.
    EXPECT_GT(node["share"].get<double>(), 0.9);
    EXPECT_LE(node["share"].get<double>(), 1.0 + 1e-6);
    transmitted += node["in_grid"].get<double>();
    for (const char* slice : {"in_plane", "cross_plane"}) {
      const nlohmann::json& s = node[slice];
      const std::size_t bins = s["angle"].size();
      ASSERT_GT(bins, 10u);
      for (const char* series : {"source", "tables", "library", "rays"})
        ASSERT_EQ(s[series].size(), bins) << series;
      double rays = 0.0;
      for (std::size_t j = 0; j < bins; ++j) {
        const double n = s["rays"][j], library = s["library"][j];
        // The error bars' counts are whole rays, and the library's BSDF is there where they are.
        EXPECT_EQ(n, std::round(n));
        EXPECT_EQ(library > 0.0, n > 0.0) << j;
        if (j > 0) {
          EXPECT_GT(s["angle"][j].get<double>(), s["angle"][j - 1].get<double>());
        }
        rays += n;
      }
      // A strip 0.05 wide through the core holds a good part of the 4000 rays.
      EXPECT_GT(rays, 400.0);
      EXPECT_LT(rays, 4000.0);
    }
  }
  // The Transmission the page recommends is the mean of the in-grid parts.
  const std::string recommended = "Transmission to give the host: <b>";
  const std::size_t at = page.find(recommended);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(page.substr(at + recommended.size(), 12)), transmitted / 35.0, 1e-4);
}

TEST(VerifyReport, WithoutDataHoldsTheSamplingAndTheDensities) {
  const std::string scratch = ScratchDirectory("report_tables");
  const std::string page_path = scratch + "tables.html";
  const ToolRun run = RunTool({"verify", ShadeSet(scratch), "--rays", "2000", "--html", page_path});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string page = ReadText(page_path);
  ExpectOffline(page);
  EXPECT_NE(page.find("the library samples the set's tables at all 35 nodes"), std::string::npos);
  EXPECT_NE(page.find("No scatter data were given"), std::string::npos);
  EXPECT_EQ(Occurrences(page, "<section class=\"node\""), 35);
  EXPECT_EQ(Occurrences(page, "src=\"data:image/png;base64,"), 35);
  EXPECT_EQ(Occurrences(page, "<figure class=\"plot\""), 0);
  const nlohmann::json data = PageData(page);
  ASSERT_EQ(data["nodes"].size(), 35u);
  // The p-values in the data are those verify printed, node by node.
  for (const nlohmann::json& node : data["nodes"]) {
    const std::size_t line = run.out.find("node " + node["grid"].dump() + "  theta");
    ASSERT_NE(line, std::string::npos) << node["grid"];
    const std::size_t p = run.out.find("  p ", line);
    ASSERT_LT(p, run.out.find('\n', line));
    EXPECT_NEAR(node["p"].get<double>(), std::stod(run.out.substr(p + 4, 10)), 1e-4);
  }
}

TEST(VerifyReport, AFailingSetIsSaidSoOnThePage) {
  // The tables of another fabric held to the shade's data: far from them at every node.
  const std::string scratch = ScratchDirectory("report_failing");
  const ToolRun build = RunTool({"build", "--model", "lobe", "--out", scratch + "lobe"});
  ASSERT_EQ(build.status, 0) << build.err;
  const ToolRun run = RunTool({"verify", scratch + "lobe", "--against",
                               std::string(TABSCATTER_EXAMPLES) + "/roller-shade.xml", "--rays",
                               "1000", "--html", scratch + "page.html"});
  EXPECT_EQ(run.status, 1);
  const std::string page = ReadText(scratch + "page.html");
  EXPECT_NE(page.find("<b>FAILED</b>: at 35 of 35 nodes the tables lie further"),
            std::string::npos);
  EXPECT_EQ(Occurrences(page, "<td class=\"fail\" data-grid="), 35);
  const nlohmann::json data = PageData(page);
  for (const nlohmann::json& node : data["nodes"]) EXPECT_FALSE(node["ok"]);
}

TEST(FitReport, HoldsTheParametersAndEveryValue) {
  const std::string scratch = ScratchDirectory("report_fit");
  const std::string scan = std::string(TABSCATTER_EXAMPLES) + "/../docs/examples/abg-scan.csv";
  const ToolRun run =
      RunTool({"fit", "abg", scan, "--json", scratch + "fit.json", "--html", scratch + "fit.html"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const nlohmann::json fit = nlohmann::json::parse(ReadText(scratch + "fit.json"));
  const std::string page = ReadText(scratch + "fit.html");
  ExpectOffline(page);
  EXPECT_NE(page.find(EscapeHtml(fit["verdict"].get<std::string>())), std::string::npos);
  const nlohmann::json data = PageData(page);
  EXPECT_EQ(data["kind"], "fit");
  for (const char* parameter : {"A", "B", "g"}) {
    const double value = fit[parameter];
    EXPECT_NEAR(data[parameter].get<double>(), value, 1e-5 * std::fabs(value)) << parameter;
  }
  std::size_t values = 0;
  for (const nlohmann::json& group : data["groups"]) values += group["rho"].size();
  EXPECT_EQ(values, fit["points"].get<std::size_t>());
  EXPECT_EQ(data["groups"].size(), fit["incidences"].size());
  // Every value is a row of the page's table, for a reader without scripts.
  EXPECT_EQ(Occurrences(page, "<tr><td>"),
            static_cast<int>(values) + 3 + 3 + static_cast<int>(fit["incidences"].size()));
  EXPECT_EQ(Occurrences(page, "<figure class=\"plot\""), 2);
}

}  // namespace
}  // namespace tabscatter::tool
