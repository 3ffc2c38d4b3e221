#include "backend/ofd/ofd_device.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kestrin::ofd {

void OfdDev::path(GfxState* st, bool doStroke, bool doFill, bool evenOdd) {
  if (aborted()) return;
  flushText();
  const GfxPath* p = st->getPath();
  if (!p || p->getNumSubpaths() == 0) return;
  struct Pt {
    double x, y;
  };
  std::vector<std::pair<char, std::vector<Pt>>> ops;
  Box bb{1e300, 1e300, -1e300, -1e300};
  auto dev = [&](double x, double y) {
    double dx, dy;
    st->transform(x, y, &dx, &dy);
    Pt q{dx * kMM, dy * kMM};
    bb.add(q.x, q.y);
    return q;
  };
  for (int i = 0; i < p->getNumSubpaths(); ++i) {
    const GfxSubpath* sp = p->getSubpath(i);
    int n = sp->getNumPoints();
    if (n == 0) continue;
    ops.push_back({'M', {dev(sp->getX(0), sp->getY(0))}});
    for (int j = 1; j < n;) {
      if (sp->getCurve(j) && j + 2 < n) {
        ops.push_back({'B', {dev(sp->getX(j), sp->getY(j)), dev(sp->getX(j + 1), sp->getY(j + 1)),
                             dev(sp->getX(j + 2), sp->getY(j + 2))}});
        j += 3;
      } else {
        ops.push_back({'L', {dev(sp->getX(j), sp->getY(j))}});
        ++j;
      }
    }
    if (sp->isClosed()) ops.push_back({'C', {}});
  }
  if (ops.empty() || !countObject()) return;
  double lw = doStroke ? std::max(st->getTransformedLineWidth() * kMM, 0.01) : 0;
  double pad = doStroke ? lw * (st->getLineJoin() == 0 ? 2.0 : 0.75) + 0.01 : 0.01;
  Box b{bb.x0 - pad, bb.y0 - pad, bb.x1 + pad, bb.y1 + pad};
  b = b.intersect(clipBox(st)).intersect(page_);
  if (b.empty()) return;
  b = {r3(b.x0), r3(b.y0), r3(b.x1), r3(b.y1)};
  std::string& s = content_;
  s += "<ofd:PathObject ID=\"" + std::to_string(newID()) + "\" Boundary=\"" + boundary(b) + "\"";
  s += doStroke ? " LineWidth=\"" + num(lw) + "\"" : std::string(" Stroke=\"false\"");
  if (doFill) s += " Fill=\"true\"";
  if (evenOdd) s += " Rule=\"Even-Odd\"";
  if (doStroke) {
    static const char* caps[] = {"Butt", "Round", "Square"};
    static const char* joins[] = {"Miter", "Round", "Bevel"};
    int cap = std::clamp(int(st->getLineCap()), 0, 2), join = std::clamp(int(st->getLineJoin()), 0, 2);
    if (cap) s += std::string(" Cap=\"") + caps[cap] + "\"";
    if (join) s += std::string(" Join=\"") + joins[join] + "\"";
    if (join == 0) s += " MiterLimit=\"" + num(st->getMiterLimit()) + "\"";
    double start = 0;
    const std::vector<double>& dash = st->getLineDash(&start);
    if (!dash.empty() && dash.size() < 64) {
      double scale = st->getTransformedLineWidth() / std::max(st->getLineWidth(), 1e-9);
      if (st->getLineWidth() <= 0) scale = std::sqrt(std::fabs(st->getCTM()[0] * st->getCTM()[3] - st->getCTM()[1] * st->getCTM()[2]));
      s += " DashOffset=\"" + num(start * scale * kMM) + "\" DashPattern=\"";
      for (size_t i = 0; i < dash.size(); ++i) {
      if (i) s += ' ';
      s += num(dash[i] * scale * kMM);
    }
      s += "\"";
    }
  }
  s += ">";
  if (doStroke) s += colorElement("StrokeColor", strokeColor(st));
  if (doFill) s += colorElement("FillColor", fillColor(st));
  s += "<ofd:AbbreviatedData>";
  bool first = true;
  for (const auto& [op, pts] : ops) {
    if (!first) s += ' ';
    first = false;
    s += op;
    for (const Pt& q : pts) {
      s += ' ';
      s += num(q.x - b.x0);
      s += ' ';
      s += num(q.y - b.y0);
    }
  }
  s += "</ofd:AbbreviatedData></ofd:PathObject>";
}

}  // namespace kestrin::ofd
