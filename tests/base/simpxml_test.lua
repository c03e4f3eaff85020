local check = require "check"
local xml = require "morvex.simpxml"

check.test("a document with a header", function()
  local tree, warnings = xml.parse("<?xml version='1.0'?><a x='1'>hi<b/></a>")
  check.eq(warnings, nil)
  check.eq(tree[0], "xml")
  check.eq(tree.version, "1.0")
  check.same(tree[1], { [0] = "a", x = "1", "hi", { [0] = "b" } })
  check.eq(tree[2], nil)
end)

check.cases("parse", {
  { name = "upper case names", text = "<A X='1'>t</A>", want = { { [0] = "a", x = "1", "t" } } },
  { name = "entities stay", text = "<a>x &amp; y</a>", want = { { [0] = "a", "x &amp; y" } } },
  { name = "cdata after a tag", text = "<a><![CDATA[<b>]]></a>", want = { { [0] = "a", "<b>" } } },
  { name = "never closed", text = "<a>", want = {} },
  { name = "text kept untrimmed", text = "<a> one <b/> two </a>",
    want = { { [0] = "a", " one ", { [0] = "b" }, " two " } } },
  { name = "both quote kinds", text = [[<a p="x'y" q='z"w' p2 = "v"/>]],
    want = { { [0] = "a", p = "x'y", q = 'z"w', p2 = "v" } } },
  { name = "comment stays text", text = "<a><!-- c --></a>", want = { { [0] = "a", "<!-- c -->" } } },
  { name = "nesting", text = "<r><a><c id='1'/></a><c id='2'/></r>",
    want = { { [0] = "r", { [0] = "a", { [0] = "c", id = "1" } }, { [0] = "c", id = "2" } } } },
}, function(c)
  local tree = xml.parse(c.text)
  check.eq(tree[0], nil, "unnamed container")
  check.same(tree, c.want)
end)

check.cases("repairs", {
  { name = "crossed tags", text = "<a><b></a>",
    want = { { [0] = "a", { [0] = "b" } } }, warnings = { "Tag <b> doesnt match <a>." } },
  { name = "end tag with nothing open", text = "</x><a>t</a>",
    want = { { [0] = "a", "t" } }, warnings = { "Tag <x> not matched " } },
  { name = "unmatched end tag inside", text = "<r><a>t</b>more</r>",
    want = { { [0] = "r", { [0] = "a", "t" } }, "more" },
    warnings = { "Tag <a> doesnt match <b>.", "Tag <r> doesnt match <b>.", "Tag <b> not matched ",
                 "Tag <r> not matched " } },
  { name = "> in a value ends the tag", text = "<r><a x='1>2'/></r>",
    want = { { [0] = "r", { [0] = "a", "2'/>" } } }, warnings = { "Tag <a> doesnt match <r>." } },
}, function(c)
  local tree, warnings = xml.parse(c.text)
  check.same(tree, c.want)
  check.same(warnings, c.warnings)
end)

check.test("an unmatched end tag under a header keeps the header as the root", function()
  local tree, warnings = xml.parse("<?xml v='1'?><a></zz><b/>")
  check.eq(tree[0], "xml")
  check.same(tree[1], { [0] = "a" })
  check.same(tree[2], { [0] = "b" })
  check.eq(#warnings, 2)
end)

check.test("unparse", function()
  check.eq(xml.unparse(xml.parse("<a x='1'>hi</a>")), '<a x="1" >hi</a>')
  check.eq(xml.unparse(xml.parse("<a><b/>t</a>")), "<a><b/>t</a>")
  check.eq(xml.unparse({ { [0] = "e", k = "v" } }), '<e k="v" />')
  local opts = xml.unparse(xml.parse("<a>t</a>"), { out = { "pre" } })
  check.same(opts.out, { "pre", "<a>", "t", "</a>" })
  check.eq(xml.unparse(xml.parse("<a>t</a>"), { tabjoin = true }), "<a>t</a>")
  -- a table without a name and other values are skipped
  check.eq(xml.unparse({ "x", { "inner" }, 5, { [0] = "b" } }), "x<b/>")
end)

check.test("finders", function()
  local tree = xml.parse("<r><a><c id='1'/></a><c id='2'/></r>")
  local r = xml.child(tree, "R")
  check.eq(r[0], "r")
  check.eq(xml.child(r, "c").id, "2")
  check.eq(#xml.childs(r, "c"), 1)
  check.eq(xml.descendent(tree, "c").id, "2")
  local all = xml.descendents(tree, "C")
  check.eq(#all, 2)
  check.eq(all[1].id, "2")
  check.eq(all[2].id, "1")
  check.same(xml.descendents(tree, "none"), {})
  check.eq(xml.attr(r, "ID", "7"), "7")
  check.eq(r.id, "7")
  check.eq(xml.attr(r, "Id"), "7")
end)

check.test("classes compare the whole attribute", function()
  local tree = xml.parse("<r><p class='Red'/><p class='big red'/><q><p class='red' n='2'/></q></r>")
  check.eq(xml.class(tree, "red").class, "Red")
  local list = xml.classes(tree, "RED")
  check.eq(#list, 2)
  check.eq(list[2].n, "2")
end)

-- Text that never closes its tags: each "<" once scanned the whole rest of
-- the text, and a long name run in a tag was rescanned from each byte.
check.cases("malformed text reads in linear time", {
  { name = "tags never closed", text = string.rep("<a", 100000), kids = 1 },
  { name = "headers never closed", text = string.rep("<?a", 100000), kids = 1 },
  { name = "a long run in a tag", text = "<a " .. string.rep("b", 200000) .. "/>", kids = 1 },
  { name = "the first of them runs to the one \">\"",
    text = string.rep("<a", 100000) .. "<b/>", kids = 1 },
}, function(c)
  local t = os.clock()
  local tree = xml.parse(c.text)
  check.ok(os.clock() - t < 2, "took " .. (os.clock() - t))
  check.eq(#tree, c.kids)
end)

check.test("attributes are read from the start of their names", function()
  check.same(xml.parse_args(" aB_1 = 'x' c='y'd=\"z\" =\"w\"", "T"),
    { [0] = "t", ab_1 = "x", c = "y", d = "z" })
end)

check.done()
