"""The truth files beside a folder's PDFs and how a filed value is compared with them.

NAME.json: {"document_type", "vendor", "date" (YYYY-MM-DD or ""), "total" (decimal string), ...}.
Vendors match loosely: case, spaces and punctuation ignored, the first ten letters (a shorter
truth must start the value). Dates match exactly; totals to the cent; types ignoring case."""
import json, os, re


def load(folder):
    docs = []
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith(".pdf"):
            continue
        truth = os.path.join(folder, name[:-4] + ".json")
        if os.path.exists(truth):
            with open(truth, encoding="utf-8") as f:
                docs.append((name, json.load(f)))
    return docs


def _letters(s):
    return re.sub(r"[\W_]+", "", (s or "").lower())


def vendor_ok(value, truth):
    a, b = _letters(truth)[:10], _letters(value)[:10]
    return bool(a) and (a == b or (len(a) < 10 and b.startswith(a)))


def date_ok(value, truth):
    return bool(truth) and (value or "") == truth


def total_ok(value, truth):
    # Some truth files write the currency with the amount ("$8.20").
    try:
        return abs(float(str(value).replace(",", "")) - float(re.sub(r"[^\d.\-]", "", str(truth)))) < 0.005
    except (TypeError, ValueError):
        return False


def type_ok(value, truth):
    return bool(truth) and (value or "").strip().lower() == truth.strip().lower()
